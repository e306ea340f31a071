#pragma once

class QWidget;

// Lets the borderless window `win` be moved by dragging `handle_widget`: a
// left press on the handle itself (not on a widget inside it) stores the
// pointer's offset from the window's top-left corner on `win` as
// "_drag_off_x" / "_drag_off_y"; motion with the left button held then keeps
// that point under the pointer. No clamping, no threshold.
void make_draggable(QWidget* win, QWidget* handle_widget);
