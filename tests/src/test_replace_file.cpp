/*
 * Runs replace_file against real files in scratch folders and then checks what the folder holds:
 * content, mode, owner, inode, link text and leftover names. The tests arrange a file, link or
 * folder, save through the helpers below, and compare the result with the state they set up.
 * Process-wide settings such as the umask, a file size limit or the user are changed only around
 * the save, so the checks run under normal conditions. Tests that need a second user are skipped
 * unless they run as root.
 */
#include "src/replace_file.h"

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "tests/src/files_test_util.h"

namespace {

using files_test::as_nobody;
using files_test::exists;
using files_test::FileSizeLimit;
using files_test::nobody_gid;
using files_test::nobody_uid;
using files_test::read_file;
using files_test::running_as_root;
using files_test::stat_of;
using files_test::TempDir;
using files_test::write_file;

// The length comes from size(), not from a terminator, so embedded zero bytes count and an empty
// string asks for a save of 0 bytes. A result of 0 means success.
int save(const std::string &path, const std::string &bytes)
{
    return replace_file(path.c_str(), bytes.data(), bytes.size());
}

// The errno of a failed save, 0 for a save that worked.
int save_errno(const std::string &path, const std::string &bytes)
{
    // Cleared first so that a value left by an earlier call cannot pass for the cause of this
    // failure.
    errno = 0;
    return save(path, bytes) == 0 ? 0 : errno;
}

// Counts up from seed and starts over every 61 bytes: with 'a', byte 60 is 'a' + 60 and byte 61 is
// 'a' again. Two patterns with different seeds differ at every index, so even one byte of old
// content mixed into new content shows in a comparison.
std::string pattern(size_t n, char seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>(seed + static_cast<char>(i % 61));
    return s;
}

// Reads the link's own text without following it. A path that is no longer a link gives an empty
// string, so comparing with the expected target also proves the link was not replaced by a file.
std::string link_target(const std::string &link)
{
    gchar *t = g_file_read_link(link.c_str(), nullptr);
    std::string s = t ? t : "";
    g_free(t);
    return s;
}

TEST(ReplaceFile, ExistingFileKeepsModeOwnerAndGroup)
{
    if (!running_as_root())
        GTEST_SKIP() << "giving a file to another owner needs root";
    struct Case {
        mode_t mode;
        uid_t uid;
        gid_t gid;
    };
    // Root is not held back by write bits, so the 0444 file is saved too and must come out
    // read-only again.
    for (const Case &c : {Case{0600, nobody_uid, nobody_gid}, Case{0640, 0, nobody_gid},
                          Case{0444, 1234, 5678}, Case{0755, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << std::dec << " " << c.uid
                                        << ":" << c.gid);
        TempDir dir;
        const std::string f = dir.file("frame.png_palette");
        write_file(f, "old");
        ASSERT_EQ(chown(f.c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(chmod(f.c_str(), c.mode), 0);

        ASSERT_EQ(save(f, "new content"), 0);
        const struct stat st = stat_of(f);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The mask drops the file type and keeps the permission, set-ID and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        EXPECT_EQ(read_file(f), "new content");
        // A full listing also catches a temporary file left beside the saved one.
        EXPECT_EQ(dir.list(), std::vector<std::string>{"frame.png_palette"});
    }
}

TEST(ReplaceFile, NewFileGetsTheModeTheUmaskLeaves)
{
    for (mode_t mask : {022, 077, 0}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        const std::string f = dir.file("new_marked");
        // The umask belongs to the whole process. It is put back before the first assertion,
        // because a failed ASSERT leaves the test at once and would carry the mask into later
        // tests.
        const mode_t old_mask = umask(mask);
        const int result = save(f, "bytes");
        umask(old_mask);
        ASSERT_EQ(result, 0);
        // Mask 022 leaves 0644, 077 leaves 0600 and 0 leaves the full 0666.
        EXPECT_EQ(stat_of(f).st_mode & 07777, 0666 & ~mask);
        EXPECT_EQ(read_file(f), "bytes");
    }
}

TEST(ReplaceFile, SymlinkChainIsFollowedToItsFile)
{
    TempDir dir;
    ASSERT_EQ(g_mkdir(dir.file("a").c_str(), 0755), 0);
    ASSERT_EQ(g_mkdir(dir.file("b").c_str(), 0755), 0);
    // A relative link to a relative link in another folder, then the file.
    const std::string real = dir.file("b/real");
    write_file(real, "old");
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    ASSERT_EQ(symlink("real", dir.file("b/hop").c_str()), 0);
    // Each relative target counts from the folder holding that link: a/link leads to b/hop, whose
    // "real" then means b/real. Resolving it from folder a would create a/real, which the listing
    // at the end would show.
    ASSERT_EQ(symlink("../b/hop", dir.file("a/link").c_str()), 0);

    ASSERT_EQ(save(dir.file("a/link"), "through the link"), 0);
    EXPECT_EQ(link_target(dir.file("a/link")), "../b/hop");
    EXPECT_EQ(link_target(dir.file("b/hop")), "real");
    EXPECT_TRUE(S_ISREG(stat_of(real).st_mode));
    EXPECT_EQ(stat_of(real).st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(real), "through the link");

    // A dangling link gets its file, in the link target's folder.
    ASSERT_EQ(symlink(dir.file("b/later").c_str(), dir.file("a/dangling").c_str()), 0);
    ASSERT_EQ(save(dir.file("a/dangling"), "made"), 0);
    EXPECT_EQ(link_target(dir.file("a/dangling")), dir.file("b/later"));
    EXPECT_EQ(read_file(dir.file("b/later")), "made");

    // Nothing else in either folder: no temporary left behind.
    EXPECT_EQ(TempDir::list_folder(dir.file("a")),
              (std::vector<std::string>{"dangling", "link"}));
    EXPECT_EQ(TempDir::list_folder(dir.file("b")),
              (std::vector<std::string>{"hop", "later", "real"}));
}

// The two links point at each other, so no file is ever reached. The save must report ELOOP and
// must not replace either link with a file.
TEST(ReplaceFile, SymlinkLoopFailsAndWritesNothing)
{
    TempDir dir;
    ASSERT_EQ(symlink("two", dir.file("one").c_str()), 0);
    ASSERT_EQ(symlink("one", dir.file("two").c_str()), 0);
    EXPECT_EQ(save_errno(dir.file("one"), "x"), ELOOP);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(link_target(dir.file("one")), "two");
}

// Renaming a new file over one name would give that name a new inode and leave the other with the
// old content. Equal inodes and a link count of 2 show that the shared file itself was rewritten.
TEST(ReplaceFile, HardLinksStayLinked)
{
    // Longer content grows the shared file, shorter content cuts it.
    for (size_t new_size : {size_t{5000}, size_t{10}, size_t{0}}) {
        SCOPED_TRACE(new_size);
        TempDir dir;
        const std::string f = dir.file("shot.tif_marked");
        const std::string other = dir.file("kept-copy");
        write_file(f, pattern(300, 'a'));
        ASSERT_EQ(chmod(f.c_str(), 0640), 0);
        ASSERT_EQ(link(f.c_str(), other.c_str()), 0);

        // The old content is 300 bytes, so 5000 grows the file, 10 must cut off the old tail, and
        // 0 must leave it empty.
        const std::string bytes = pattern(new_size, 'K');
        ASSERT_EQ(save(f, bytes), 0);
        EXPECT_EQ(read_file(f), bytes);
        EXPECT_EQ(read_file(other), bytes);
        const struct stat a = stat_of(f), b = stat_of(other);
        EXPECT_EQ(a.st_ino, b.st_ino);
        EXPECT_EQ(a.st_nlink, 2u);
        EXPECT_EQ(a.st_mode & 07777, 0640u);
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"kept-copy", "shot.tif_marked"}));
    }
}

// A full disk part way: the old file stays whole whichever way it is
// reached, and nothing is left behind.
TEST(ReplaceFile, FailedWriteKeepsTheOldFile)
{
    // How the save reaches the file. A hard-linked file has to keep its inode, so its old bytes
    // must survive without the help of a rename.
    enum Kind { plain, hard_linked, via_symlink };
    struct Case {
        const char *what;
        Kind kind;
        size_t new_size;
    };
    const std::string old_bytes = pattern(4096, 'o');
    for (const Case &c : {Case{"plain, same size", plain, 4096},
                          Case{"plain, larger", plain, 9000},
                          Case{"hard-linked, same size", hard_linked, 4096},
                          Case{"hard-linked, larger", hard_linked, 9000},
                          Case{"hard-linked, smaller", hard_linked, 2000},
                          Case{"through a symlink, same size", via_symlink, 4096},
                          Case{"through a symlink, larger", via_symlink, 9000}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string f = dir.file("frame.png_palette");
        write_file(f, old_bytes);
        std::string target = f;
        if (c.kind == hard_linked) {
            ASSERT_EQ(link(f.c_str(), dir.file("other").c_str()), 0);
        }
        if (c.kind == via_symlink) {
            ASSERT_EQ(symlink("frame.png_palette", dir.file("link").c_str()), 0);
            target = dir.file("link");
        }
        const std::vector<std::string> before = dir.list();
        // Taken before the save, since a failed save must leave the hard-linked name on this very
        // inode.
        const ino_t inode = stat_of(f).st_ino;

        int cause;
        {
            // Every new size, from 2000 to 9000, is above the 1000-byte limit, so no case can
            // finish. The limit covers the whole call, including any cleanup it does, and the
            // inner scope ends before the checks.
            FileSizeLimit limit(1000);
            ASSERT_TRUE(limit.ok());
            cause = save_errno(target, pattern(c.new_size, 'N'));
        }
        EXPECT_EQ(cause, EFBIG);
        EXPECT_EQ(read_file(f), old_bytes);
        EXPECT_EQ(dir.list(), before);
        if (c.kind == hard_linked) {
            EXPECT_EQ(read_file(dir.file("other")), old_bytes);
            EXPECT_EQ(stat_of(f).st_ino, inode);
            EXPECT_EQ(stat_of(f).st_nlink, 2u);
        }
        if (c.kind == via_symlink) {
            EXPECT_EQ(link_target(target), "frame.png_palette");
        }
    }
}

// The folder must stay as it is, with nothing written beside it.
TEST(ReplaceFile, FolderInPlaceOfTheFileFails)
{
    TempDir dir;
    ASSERT_EQ(g_mkdir(dir.file("x_marked").c_str(), 0755), 0);
    EXPECT_EQ(save_errno(dir.file("x_marked"), "bytes"), EISDIR);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"x_marked"});
}

// Saving as an unprivileged user, in a folder that user may write, so that
// a rename would go through: what a plain write would refuse is refused,
// what it would allow goes into the same file, keeping its owner.
class Unprivileged : public testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests below can
    // count on root rights.
    void SetUp() override
    {
        if (!running_as_root())
            GTEST_SKIP() << "dropping to another user needs root";
        // The scratch folder is private to root; nobody must reach into it.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    }

    // A folder with the given owner, group and mode, holding one file
    // "side" with the given owner, group, mode and content "old".
    std::string make(const std::string &folder, uid_t fuid, gid_t fgid, mode_t fmode, uid_t uid,
                     gid_t gid, mode_t mode)
    {
        // The tests pass the case description as the folder name, so it must be unique within a
        // test: the cases share one scratch folder.
        const std::string d = dir.file(folder);
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a string.
        EXPECT_EQ(g_mkdir(d.c_str(), 0700), 0);
        EXPECT_EQ(chown(d.c_str(), fuid, fgid), 0);
        // The mode given to mkdir is cut by the umask; 0775 under 022 would become 0755. A
        // separate chmod sets it exactly, sticky bit included.
        EXPECT_EQ(chmod(d.c_str(), fmode), 0);
        const std::string f = d + "/side";
        write_file(f, "old");
        EXPECT_EQ(chown(f.c_str(), uid, gid), 0);
        EXPECT_EQ(chmod(f.c_str(), mode), 0);
        return f;
    }

    TempDir dir;
};

TEST_F(Unprivileged, FileTheUserMayNotWriteIsRefused)
{
    struct Case {
        const char *what;
        uid_t fuid;
        gid_t fgid;
        mode_t fmode;
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };
    // In the first case the user owns the file but has no write bit on it. In the second the group
    // may write to the folder, but the file is root's with mode 0600. Folder rights alone would
    // allow a replacement in both.
    for (const Case &c : {Case{"own read-only file in own folder", nobody_uid, nobody_gid, 0755,
                               nobody_uid, nobody_gid, 0444},
                          Case{"another user's private file in a group folder", 0, nobody_gid,
                               0775, 0, 0, 0600}}) {
        SCOPED_TRACE(c.what);
        const std::string f = make(c.what, c.fuid, c.fgid, c.fmode, c.uid, c.gid, c.mode);
        // The error comes back as the lambda's result, so calls made afterwards cannot overwrite
        // it. The checks that follow run as root, which can read the 0600 file.
        EXPECT_EQ(as_nobody([&] { return save_errno(f, "new"); }), EACCES);
        EXPECT_EQ(read_file(f), "old");
        const struct stat st = stat_of(f);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        EXPECT_EQ(TempDir::list_folder(dir.file(c.what)), std::vector<std::string>{"side"});
    }
}

TEST_F(Unprivileged, FileTheUserMayWriteIsSavedKeepingItsOwner)
{
    struct Case {
        const char *what;
        uid_t fuid;
        gid_t fgid;
        mode_t fmode;
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };
    // In the first case the 0755 root folder lets the user create or rename nothing, so only
    // writing into the file can work. In the second a new file would belong to the user instead of
    // root. In the third the sticky bit forbids renaming over another user's file. The last is the
    // ordinary case, where the private mode must survive.
    for (const Case &c : {Case{"own file in a folder the user may not write", 0, 0, 0755,
                               nobody_uid, nobody_gid, 0644},
                          Case{"another user's group-writable file", 0, nobody_gid, 0775, 0,
                               nobody_gid, 0660},
                          Case{"another user's file in a sticky folder", 0, 0, 01777, 0, 0,
                               0666},
                          Case{"own private file", nobody_uid, nobody_gid, 0755, nobody_uid,
                               nobody_gid, 0600}}) {
        SCOPED_TRACE(c.what);
        const std::string f = make(c.what, c.fuid, c.fgid, c.fmode, c.uid, c.gid, c.mode);
        EXPECT_EQ(as_nobody([&] { return save_errno(f, "new bytes"); }), 0);
        EXPECT_EQ(read_file(f), "new bytes");
        const struct stat st = stat_of(f);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        // An unprivileged user cannot give a file away, so root still owning it shows that the
        // existing file was written to.
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
    }
}

} // namespace
