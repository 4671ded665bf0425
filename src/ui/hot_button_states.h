// Which face an image button shows after a mouse or enable message, whether
// it repaints at once, and what it asks of the system's mouse tracking.
#pragma once

namespace ui {

enum class ButtonFace { Normal, Pressed, Hover, Disabled };

enum class ButtonEvent {
  Enable,     // enabled = the new state
  MouseMove,  // inside = over the client area, leftDown = left button held
  LeftDown,
  LeftUp,
  MouseHover,  // leftDown = left button held
  MouseLeave,
};

enum class Tracking { Keep, Start, Cancel };

struct ButtonChange {
  ButtonFace face = ButtonFace::Normal;
  bool redraw = false;
  Tracking tracking = Tracking::Keep;
};

struct ButtonInput {
  ButtonEvent event = ButtonEvent::MouseMove;
  bool enabled = true;
  bool inside = false;
  bool leftDown = false;
};

ButtonChange NextButtonFace(const ButtonInput& input);

}  // namespace ui
