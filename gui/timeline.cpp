#include "gui/timeline.h"

struct frame_list *frame_list;
int timeline_frames;
int timeline_selected;

// The frame list is not written yet: start-up gets no frames and the strip
// stays hidden.
void create_timeline(const char * /*filename*/) {}
void destroy_timeline() {}
void draw_timeline(int /*x*/, int /*y*/, int /*w*/, int /*h*/) {}
int timeline_select_and_save(int /*old_frame*/, int /*new_frame*/) { return 0; }
int timeline_point(int /*x*/, int /*y*/) { return 0; }
void timeline_show_name(int /*frame*/) {}
int timeline_clicked(int /*x*/, int /*y*/) { return 0; }
void toggle_keyframe() {}
int load_sequence() { return -1; }
int save_sequence() { return 0; }
