/*
 * Exercises the life of darray_t records: creation, size computation, cloning, moving,
 * destruction, leak reports and the aborts on misuse. The fixture takes a snapshot of the registry
 * before a test and compares it afterwards, so a test has to destroy what it creates. Bodies that
 * end the process go through run_in_child, and the parent then inspects the captured output and
 * the way the child ended. Expected reports are put together by info_lines from recorded line
 * numbers, so a creating call has to stay on the line whose number was taken.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/darray.h"
#include "tests/lib/alloc_hook.h"
#include "tests/lib/solver_test_support.h"

namespace {

// Builds the text expected from darrayInfo. Dimensions are numbered from 1 while the extents come
// in storage order, so {3, 2} gives "Dimension 1: 3" and then "Dimension 2: 2".
std::string info_lines(const char *file, int line, std::initializer_list<int> extents)
{
    std::string text = " darray was allocated in file " + std::string(file) + ", line " + std::to_string(line) + "\n";
    int n = 1;
    for (int e : extents)
        text += "  Dimension " + std::to_string(n++) + ": " + std::to_string(e) + "\n";
    return text;
}

class DarrayTest : public testing::Test {
protected:
    void SetUp() override { before_ = registry_snapshot(); }
    // The comparison covers the order of the registry as well as its members. It runs even after a
    // fatal assertion, so a test that stops early and skips its darrayDestroy calls reports this
    // failure too.
    void TearDown() override { EXPECT_EQ(registry_snapshot(), before_) << "a test left arrays behind"; }
    std::vector<const darray_t *> before_;
};

TEST_F(DarrayTest, CreationCopiesExtentsZeroFillsAndRecordsTheCaller)
{
    int extents[3] = {4, 3, 2};
    // The + 1 names the line of the darrayCreate call, so nothing may be inserted between the two.
    const int line = __LINE__ + 1;
    darray_t *a = darrayCreate(3, extents);
    ASSERT_NE(a, nullptr);
    extents[0] = 99;  // the caller's buffer may be reused

    EXPECT_EQ(a->ndimensions, 3);
    EXPECT_EQ(a->dimension[0], 4);
    EXPECT_EQ(a->dimension[1], 3);
    EXPECT_EQ(a->dimension[2], 2);
    EXPECT_STREQ(a->file, __FILE__);
    EXPECT_EQ(a->line, line);
    // 4 * 3 * 2 = 24 doubles of 8 bytes each, 192 bytes in all.
    EXPECT_EQ(a->size, 8ul * 24);
    EXPECT_EQ(darrayGetSize(a), 8ul * 24);
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(a->data[i], 0.0);
    EXPECT_EQ(array_start, a);
    EXPECT_NE(a->inuse, 0u);
    darrayDestroy(a);
}

TEST_F(DarrayTest, ZeroExtentGivesAnEmptyLiveArray)
{
    // One zero makes the product 5 * 5 * 0 * 2 zero, so there is no data block. The record is
    // still entered in the registry and still needs darrayDestroy.
    int extents[4] = {5, 5, 0, 2};
    darray_t *a = darrayCreate(4, extents);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->size, 0ul);
    EXPECT_EQ(a->data, nullptr);
    EXPECT_EQ(array_start, a);
    darrayDestroy(a);
}

TEST_F(DarrayTest, NoExtentsHoldOneElement)
{
    // The product over no extents is 1, which leaves a single double of 8 bytes. The extent
    // pointer may be null here because no extent is read.
    darray_t *a = darrayCreate(0, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->size, 8ul);
    EXPECT_EQ(a->data[0], 0.0);
    darrayDestroy(a);
}

TEST_F(DarrayTest, DestroyingNullDoesNothing)
{
    EXPECT_EQ(capture_stdout([] { darrayDestroy(nullptr); }), "");
}

TEST_F(DarrayTest, ByteSizeIsComputedIn64Bits)
{
    // 2^30 elements: 8 GiB, which a 32-bit product would wrap to 0.
    int extents[2] = {1 << 16, 1 << 14};
    // A record filled in by hand on the stack lets the size be computed without allocating 8 GiB.
    // It never enters the registry and must not go to darrayDestroy.
    darray_t record{};
    record.ndimensions = 2;
    record.dimension = extents;
    EXPECT_EQ(darrayGetSize(&record), 1ul << 33);
}

TEST_F(DarrayTest, CreationThatCannotBeSizedGivesNull)
{
    // The first product is 2^90, too large by itself. The second is 2^62, which fits in 64 bits
    // until the factor 8 makes it 2^65. In the last case ndimensions is 2, so the trailing 0 is
    // padding and not an extent.
    struct Case {
        const char *what;
        int ndimensions;
        int extents[3];
    } cases[] = {
        {"product overflows 64 bits", 3, {1 << 30, 1 << 30, 1 << 30}},
        {"times 8 overflows 64 bits", 3, {1 << 30, 1 << 30, 1 << 2}},
        {"negative extent", 2, {-1, 4, 0}},
    };
    for (const Case &c : cases) {
        long held = darray_blocks_held;
        EXPECT_EQ(darrayCreate(c.ndimensions, c.extents), nullptr) << c.what;
        EXPECT_EQ(registry_snapshot(), before_) << c.what;
        EXPECT_EQ(darray_blocks_held, held) << c.what;
    }
}

TEST_F(DarrayTest, FailedCreationLeavesNothingBehind)
{
    // The record, the extent copy and the data are three blocks; fail each.
    int extents[2] = {3, 3};
    for (long succeed = 0; succeed < 3; succeed++) {
        long held = darray_blocks_held;
        std::string out = capture_stdout([&] {
            AllocFailAfter fail(succeed);
            EXPECT_EQ(darrayCreate(2, extents), nullptr) << succeed;
        });
        EXPECT_EQ(out, "");
        EXPECT_EQ(registry_snapshot(), before_);
        EXPECT_EQ(darray_blocks_held, held);
    }
    // Three permitted allocations are enough for success, which shows that the loop above failed
    // each block that creation asks for.
    AllocFailAfter fail(3);
    darray_t *a = darrayCreate(2, extents);
    EXPECT_NE(a, nullptr);
    darrayDestroy(a);
}

TEST_F(DarrayTest, LeakReportListsNewestFirstAndChangesNothing)
{
    // The reports below cover the whole registry and are compared as complete text, so one array
    // left from elsewhere would spoil them.
    ASSERT_TRUE(before_.empty());
    int e1[1] = {7};
    int e2[2] = {2, 3};
    const int line1 = __LINE__ + 1;
    darray_t *older = darrayCreate(1, e1);
    const int line2 = __LINE__ + 1;
    darray_t *newer = darrayCreate(2, e2);

    const std::string report = "darray: Leaking array!\n" + info_lines(__FILE__, line2, {2, 3}) +
                               "darray: Leaking array!\n" + info_lines(__FILE__, line1, {7});
    // Reporting twice with equal text shows that darrayDone neither frees nor unlinks what it
    // lists, and the two destroy calls below depend on that.
    std::string first = capture_stdout([] { darrayDone(); });
    std::string second = capture_stdout([] { darrayDone(); });
    EXPECT_EQ(first, report);
    EXPECT_EQ(second, report);

    darrayDestroy(newer);
    darrayDestroy(older);
    EXPECT_EQ(capture_stdout([] { darrayDone(); }), "");
    EXPECT_EQ(capture_stdout([] { darrayCheckList(); }), "");
}

TEST_F(DarrayTest, MoveHandsOverContentsAndKeepsTheDestinationsPlace)
{
    int de[2] = {2, 2};
    int se[3] = {3, 1, 2};
    darray_t *dst = darrayCreate(2, de);
    darray_t *middle = darrayCreate(2, de);
    const int src_line = __LINE__ + 1;
    darray_t *src = darrayCreate(3, se);
    for (int i = 0; i < 6; i++)
        src->data[i] = i + 0.5;
    double *data = src->data;

    darrayMove(src, dst);

    // Newest first, the registry was src, middle, dst. The move removes src and leaves dst at the
    // old end, so src must not be destroyed afterwards.
    EXPECT_EQ(registry_snapshot(), (std::vector<const darray_t *>{middle, dst}));
    // Equal pointers show that the buffer itself changed hands and was not copied.
    EXPECT_EQ(dst->data, data);
    EXPECT_EQ(dst->size, 8ul * 6);
    EXPECT_EQ(dst->data[5], 5.5);
    // The place of creation travels with the contents: dst now reports the line where src was
    // made.
    EXPECT_EQ(capture_stdout([&] { darrayInfo(dst); }), info_lines(__FILE__, src_line, {3, 1, 2}));
    darrayDestroy(middle);
    darrayDestroy(dst);
}

TEST_F(DarrayTest, CloneCopiesDataAndTheOriginalsPlaceOfCreation)
{
    int e[2] = {3, 2};
    darray_t *a = darrayCreate(2, e);
    for (int i = 0; i < 6; i++)
        a->data[i] = -i * 0.25;
    darray_t *b = darrayClone(a);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->data, a->data);
    EXPECT_EQ(memcmp(b->data, a->data, a->size), 0);
    // This compares pointers, not text: the clone carries the very same file string as its
    // original.
    EXPECT_EQ(b->file, a->file);
    EXPECT_EQ(b->line, a->line);
    EXPECT_EQ(b->dimension[1], 2);
    EXPECT_EQ(array_start, b);
    EXPECT_EQ(darrayClone(nullptr), nullptr);
    darrayDestroy(b);
    darrayDestroy(a);
}

TEST_F(DarrayTest, InfoOfNull)
{
    EXPECT_EQ(capture_stdout([] { darrayInfo(nullptr); }), " darray is NULL\n");
}

// Misuse stops the process after the message and the record print, which
// must reach a fully buffered standard output. Each body creates the array
// it misuses on the line that the case records.
TEST(DarrayMisuse, IsReportedAndAborts)
{
    struct Case {
        const char *what;
        std::function<void()> body;
        int line;
        const char *message;
    } cases[] = {
        {"double free",
         [] { int e[2] = {3, 2}; darray_t *a = darrayCreate(2, e); darrayDestroy(a); darrayDestroy(a); }, __LINE__,
         "darray: double free\n"},
        {"move from a destroyed array",
         [] { int e[2] = {3, 2}; darray_t *a = darrayCreate(2, e); darray_t *b = darrayClone(a); darrayDestroy(a); darrayMove(a, b); }, __LINE__,
         "darray: cannot move from already freed array\n"},
        {"move from an array moved out before",
         [] { int e[2] = {3, 2}; darray_t *a = darrayCreate(2, e); darray_t *b = darrayClone(a); darray_t *c = darrayClone(a); darrayMove(a, b); darrayMove(a, c); }, __LINE__,
         "darray: cannot move from already freed array\n"},
        {"move to a destroyed array",
         [] { int e[2] = {3, 2}; darray_t *b = darrayCreate(2, e); darray_t *a = darrayClone(b); darrayDestroy(b); darrayMove(a, b); }, __LINE__,
         "darray: cannot move to already freed array\n"},
        {"clone of a destroyed array",
         [] { int e[2] = {3, 2}; darray_t *a = darrayCreate(2, e); darrayDestroy(a); darrayClone(a); }, __LINE__,
         "darray: cannot clone already freed array\n"},
    };
    for (const Case &c : cases) {
        // The abort would take the whole test program down, so each body runs in a child process.
        ChildResult r = run_in_child(c.body);
        EXPECT_TRUE(r.aborted) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        // All cases use the extents {3, 2}, so one expected text serves them all. It relies on the
        // record of a destroyed array still giving its file, line and extents.
        EXPECT_EQ(r.out, c.message + std::string(" darray was freed before\n") + info_lines(__FILE__, c.line, {3, 2}))
            << c.what;
    }
}

TEST(DarrayMisuse, NullOrSelfMoveAbortsSilently)
{
    int e[1] = {2};
    for (int which = 0; which < 3; which++) {
        ChildResult r = run_in_child([&] {
            darray_t *a = darrayCreate(1, e);
            if (which == 0)
                darrayMove(nullptr, a);
            else if (which == 1)
                darrayMove(a, nullptr);
            else
                darrayMove(a, a);
        });
        EXPECT_TRUE(r.aborted) << which;
        EXPECT_EQ(r.out, "") << which;
    }
}

TEST(DarrayMisuse, CorruptRegistryEndsWithStatusMinusOne)
{
    // The registry lists newest first, so b stands before a. Clearing the mark of a therefore puts
    // the bad entry second, and the check has to walk past a sound one to find it.
    ChildResult r = run_in_child([] {
        int e[1] = {4};
        darray_t *a = darrayCreate(1, e);
        darray_t *b = darrayCreate(1, e);
        a->inuse = 0;
        (void)b;
        darrayCheckList();
    });
    EXPECT_TRUE(r.exited);
    // The parent sees the low 8 bits of an exit status, so -1 arrives as 255.
    EXPECT_EQ(r.exit_status, 255);
    const std::string head = "array's list is corrupt. this is the corrupt entry:\n darray was freed before\n";
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // prefix test.
    EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  Dimension 1: 4\n"), std::string::npos) << r.out;
}

}  // namespace
