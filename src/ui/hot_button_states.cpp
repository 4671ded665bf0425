// An image button's face after each mouse or enable message.
#include "ui/hot_button_states.h"

namespace ui {

ButtonChange NextButtonFace(const ButtonInput& input) {
  ButtonChange change;
  switch (input.event) {
    case ButtonEvent::Enable:
      change.face = input.enabled ? ButtonFace::Normal : ButtonFace::Disabled;
      break;
    case ButtonEvent::MouseMove:
      // A move outside the client area shows Hover and cancels tracking. For example, pressing and
      // then dragging out of the button ends on the hover face.
      if (!input.inside) {
        change.face = ButtonFace::Hover;
        change.tracking = Tracking::Cancel;
      } else if (input.leftDown) {
        change.face = ButtonFace::Pressed;
      } else {
        change.face = ButtonFace::Hover;
        // A move inside with no button held asks for tracking again, so WM_MOUSEHOVER and
        // WM_MOUSELEAVE follow.
        change.tracking = Tracking::Start;
      }
      break;
    case ButtonEvent::LeftDown:
      change.face = ButtonFace::Pressed;
      // No move sets redraw. Only the press, release, hover and leave events repaint at once.
      change.redraw = true;
      break;
    case ButtonEvent::LeftUp:
      change.face = ButtonFace::Hover;
      change.redraw = true;
      break;
    case ButtonEvent::MouseHover:
      change.face = input.leftDown ? ButtonFace::Pressed : ButtonFace::Hover;
      change.redraw = true;
      break;
    case ButtonEvent::MouseLeave:
      change.face = ButtonFace::Normal;
      change.redraw = true;
      break;
  }
  return change;
}

}  // namespace ui
