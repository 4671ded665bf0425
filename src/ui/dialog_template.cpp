// In-memory dialog templates.
#include "ui/dialog_template.h"

namespace ui {

namespace {

void PutDword(std::vector<WORD>& words, DWORD value) {
  words.push_back(LOWORD(value));
  words.push_back(HIWORD(value));
}

void PutString(std::vector<WORD>& words, const wchar_t* text) {
  for (; *text; ++text) words.push_back(static_cast<WORD>(*text));
  words.push_back(0);
}

}  // namespace

std::vector<WORD> EmptyDialogTemplate(DWORD style, short width, short height, WORD pointSize, const wchar_t* face) {
  std::vector<WORD> words;
  words.push_back(1);       // dlgVer
  words.push_back(0xFFFF);  // signature: extended template
  PutDword(words, 0);       // helpID
  PutDword(words, 0);       // exStyle
  PutDword(words, style | DS_SETFONT);
  words.push_back(0);  // no controls
  words.push_back(0);  // x
  words.push_back(0);  // y
  words.push_back(static_cast<WORD>(width));
  words.push_back(static_cast<WORD>(height));
  words.push_back(0);  // no menu
  words.push_back(0);  // the dialog class
  words.push_back(0);  // no title
  words.push_back(pointSize);
  words.push_back(FW_NORMAL);
  words.push_back(MAKEWORD(FALSE, DEFAULT_CHARSET));  // italic, charset
  PutString(words, face);
  return words;
}

}  // namespace ui
