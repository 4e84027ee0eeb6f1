#ifndef TINTWELL_GUI_TIMELINE_H
#define TINTWELL_GUI_TIMELINE_H

// The frame list of the opened sequence and the timeline strip under the
// image view.

// One frame of the loaded list.
struct frame_list {
    char filename[256]; // full file name, at most 255 characters
    int marked;         // 1 when a marked-frame file exists
    int keyframe;       // 1 when the frame is a keyframe
};

// The list (null while no file has been opened), its length and the index
// of the current frame. (The variable hides the struct's name: write
// "struct frame_list".)
extern struct frame_list *frame_list;
extern int timeline_frames;
extern int timeline_selected;

void create_timeline(const char *filename);
void destroy_timeline();
void draw_timeline(int x, int y, int w, int h);
// Saves the work on old_frame while modified, then loads new_frame;
// 1 when it switched, 0 when there was no frame.
int timeline_select_and_save(int old_frame, int new_frame);
int timeline_point(int x, int y);
void timeline_show_name(int frame);
int timeline_clicked(int x, int y);
void toggle_keyframe();
int load_sequence();
int save_sequence();

#endif
