// An image button: one bitmap per state (normal, pressed, hover, disabled),
// switched as the mouse comes, presses and goes. The bitmap decides the
// button's size. The button must be owner-drawn.
#pragma once

#include <memory>

#include "ui/gdi_object.h"
#include "ui/hot_button_states.h"
#include "ui/subclassed_control.h"

class CHotButton : public CSubclassedControl {
 public:
  CHotButton() = default;
  ~CHotButton() override;

  // Loads the four bitmaps of the program (0: none) and shows the normal one.
  void SetBitmaps(UINT normal, UINT pressed, UINT hover, UINT disabled);
  void DrawItem(const DRAWITEMSTRUCT& item) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Apply(const ui::ButtonInput& input);
  HBITMAP FaceBitmap(ui::ButtonFace face) const;
  void Track(DWORD flags);

  ui::Bitmap m_normal;
  ui::Bitmap m_pressed;
  ui::Bitmap m_hover;
  ui::Bitmap m_disabled;
  HBITMAP m_current = nullptr;
  std::unique_ptr<ui::MemoryDc> m_memoryDc;
};
