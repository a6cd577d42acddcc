#include "win32/velmar/main_window.h"

#include <commctrl.h>

#include <string>

#include "win32/message_loop.h"
#include "win32/reg_msg.h"
#include "win32/text.h"
#include "win32/widgets.h"

namespace velmar::win32 {

namespace {


constexpr int kClientWidth = 319, kClientHeight = 378;
// No system menu, so no caption-bar icons; a single border that does not size.
constexpr DWORD kMainStyle = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;

const char* const kPageCaptions[6] = {"Назначение кнопок", "Настройка Touch Screen", "О программе",
                                      "Назначение кнопок CD", "Выбор устройства", "Адаптер"};
constexpr int kPageCount = 6;
constexpr int kKeysPage = 0;    // "Назначение кнопок"
constexpr int kTouchPage = 1;   // "Настройка Touch Screen"
constexpr int kAboutPage = 2;   // "О программе"
constexpr int kCdKeysPage = 3;  // "Назначение кнопок CD"
constexpr int kDevicePage = 4;  // "Выбор устройства"
constexpr int kEventsPage = 5;  // "Адаптер"
constexpr int kFirstPage = kDevicePage;
// The pages' control, in the window's client area; the pages fill its
// display area.
constexpr int kTabWidth = 305, kTabHeight = 329;

void SyncEnabled(HWND hwnd, bool enabled) {
  if ((IsWindowEnabled(hwnd) != FALSE) != enabled) EnableWindow(hwnd, enabled ? TRUE : FALSE);
}

void SyncChecked(HWND hwnd, bool checked) {
  const WPARAM state = checked ? BST_CHECKED : BST_UNCHECKED;
  if (static_cast<WPARAM>(SendMessageW(hwnd, BM_GETCHECK, 0, 0)) != state) {
    SendMessageW(hwnd, BM_SETCHECK, state, 0);
  }
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (auto* window = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
    return window->Handle(msg, wparam, lparam);
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK ScreenProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (auto* screen = reinterpret_cast<ScreenWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
    return screen->Handle(msg, wparam, lparam);
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

COLORREF Ref(tray::Color c) { return RGB(c.r, c.g, c.b); }

}  // namespace

bool RegisterTrayClasses(HINSTANCE instance) {
  return RegisterWindowClass(instance, kTrayWindowClass, MainProc, GetSysColorBrush(COLOR_3DLIGHT)) &&
         RegisterWindowClass(instance, kCalibrationScreenClass, ScreenProc,
                             static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), CS_OWNDC) &&
         RegisterContainerClass(instance, kPageClass, GetSysColorBrush(COLOR_BTNFACE)) &&
         RegisterContainerClass(instance, kPanelClass, GetSysColorBrush(COLOR_BTNFACE));
}

// ---------------------------------------------------------------- calibration screen

ScreenWindow::ScreenWindow(HINSTANCE instance) {
  hwnd_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kCalibrationScreenClass, kCalibrationScreenTitle,
                          WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, instance, nullptr);
  if (hwnd_ == nullptr) return;
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  dc_ = GetDC(hwnd_);  // the window's own DC: it keeps what is selected into it
}

ScreenWindow::~ScreenWindow() {
  if (hwnd_ != nullptr) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (pen_ != nullptr) DeleteObject(pen_);
  if (brush_ != nullptr) DeleteObject(brush_);
}

void ScreenWindow::SetBounds(const tray::MonitorRect& b) {
  SetWindowPos(hwnd_, HWND_TOPMOST, b.left, b.top, b.width, b.height, SWP_NOACTIVATE);
}

void ScreenWindow::Show() {
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
}

void ScreenWindow::BringToFront() {
  SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetForegroundWindow(hwnd_);
}

void ScreenWindow::Hide() { ShowWindow(hwnd_, SW_HIDE); }

void ScreenWindow::SelectPen() {
  HPEN pen = CreatePen(PS_SOLID, pen_width_, Ref(pen_color_));
  SelectObject(dc_, pen);
  if (pen_ != nullptr) DeleteObject(pen_);
  pen_ = pen;
}

void ScreenWindow::SelectBrush() {
  if (brush_style_ == tray::BrushStyle::kHollow) {
    SelectObject(dc_, GetStockObject(NULL_BRUSH));
    return;
  }
  HBRUSH brush = CreateSolidBrush(Ref(brush_color_));
  SelectObject(dc_, brush);
  if (brush_ != nullptr) DeleteObject(brush_);
  brush_ = brush;
}

void ScreenWindow::SetPenColor(tray::Color color) {
  pen_color_ = color;
  SelectPen();
}

void ScreenWindow::SetPenWidth(std::int32_t width) {
  pen_width_ = width;
  SelectPen();
}

void ScreenWindow::SetBrushColor(tray::Color color) {
  // A colour given to a brush makes it solid again, as on a form's canvas.
  brush_color_ = color;
  brush_style_ = tray::BrushStyle::kSolid;
  SelectBrush();
}

void ScreenWindow::SetBrushStyle(tray::BrushStyle style) {
  brush_style_ = style;
  SelectBrush();
}

void ScreenWindow::MoveTo(std::int32_t x, std::int32_t y) { MoveToEx(dc_, x, y, nullptr); }
void ScreenWindow::LineTo(std::int32_t x, std::int32_t y) { ::LineTo(dc_, x, y); }
void ScreenWindow::Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  ::Ellipse(dc_, x1, y1, x2, y2);
}
void ScreenWindow::Rectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  ::Rectangle(dc_, x1, y1, x2, y2);
}

void ScreenWindow::TextLine(std::int32_t x, std::int32_t y, std::string_view text, tray::Color color) {
  // The screen works in physical pixels: the text is 20 pixels high at 96 dpi.
  HFONT font = MakeFont(L"Arial", ScaleToDpi(20, WindowDpi(hwnd_)), FW_NORMAL);
  const HGDIOBJ was = SelectObject(dc_, font);
  const std::wstring line = Widen(text);
  SIZE size{};
  GetTextExtentPoint32W(dc_, line.c_str(), static_cast<int>(line.size()), &size);
  const int margin = size.cy / 4;
  const RECT box{x - size.cx / 2 - margin, y - size.cy / 2 - margin, x - size.cx / 2 + size.cx + margin,
                 y - size.cy / 2 + size.cy + margin};
  SetTextColor(dc_, Ref(color));
  SetBkColor(dc_, RGB(255, 255, 255));
  ExtTextOutW(dc_, box.left + margin, box.top + margin, ETO_OPAQUE, &box, line.c_str(),
              static_cast<UINT>(line.size()), nullptr);
  SelectObject(dc_, was);
  DeleteObject(font);
}

LRESULT ScreenWindow::Handle(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd_, &ps);
      if (model_ != nullptr) model_->FormPaint();
      EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_CLOSE:
      if (model_ != nullptr) model_->Close();
      return 0;
    default:
      return DefWindowProcW(hwnd_, msg, wparam, lparam);
  }
}

// ---------------------------------------------------------------- settings window

MainWindow::MainWindow(HINSTANCE instance) : instance_(instance) {
  RECT r{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&r, kMainStyle, FALSE, 0);
  hwnd_ = CreateWindowExW(0, kTrayWindowClass, kTrayWindowTitle, kMainStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                          r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, nullptr);
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  font_ = MakeFont(L"Arial", 13, FW_NORMAL);
}

void MainWindow::Attach(tray::TrayWindow* model, TrayIcon* icon, WindowTimer* hold_timer) {
  model_ = model;
  icon_ = icon;
  hold_timer_ = hold_timer;
  BuildControls();
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

std::vector<MainWindow::ControlRow> MainWindow::Controls() {
  const tray::TrayWindow& f = *model_;
  std::vector<ControlRow> rows;
  auto label = [&rows](HWND* parent, std::string caption, int x, int y, int w, int id, HWND* handle = nullptr) {
    rows.push_back({parent, L"STATIC", std::move(caption), SS_LEFT | SS_NOPREFIX, x, y, w, 16, id, 0,
                    handle});
  };

  // The pages, under their tabs.
  rows.push_back({&hwnd_, WC_TABCONTROLW, "", WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP | TCS_MULTILINE, 8, 8,
                  kTabWidth, kTabHeight, kIdPages, 0, &tab_, [this](HWND tab) { MakePages(tab); }});

  // "Назначение кнопок" and "Назначение кнопок CD": a check box and a
  // read-only edit per key, on the key's page in key-table order.
  for (int row = 0; row < tray::kKeyCount; ++row) {
    const tray::KeyRow& key = tray::kKeyTable[row];
    HWND* page = &pages_[key.page == tray::KeyPage::kKeys ? kKeysPage : kCdKeysPage];
    const int y = 16 + 32 * tray::KeyLine(row);
    rows.push_back({page, L"BUTTON", f.CheckBoxes[key.check_box - 1].caption, BS_CHECKBOX | WS_TABSTOP, 16, y + 2,
                    97, 17, kIdCheckBox + key.check_box, 0, &check_boxes_[key.check_box - 1]});
    rows.push_back({page, L"EDIT", f.Edits[row].text, ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, 120, y, 161, 21,
                    kIdEdit + key.edit, WS_EX_CLIENTEDGE, &edits_[row]});
  }
  const struct {
    int page, id;
    const char* caption;
    int x;
  } kSaveCancel[] = {{kKeysPage, kIdSaveKeys, "Сохранить", 16},
                     {kKeysPage, kIdCancelKeys, "Отменить", 192},
                     {kCdKeysPage, kIdSaveCdKeys, "Сохранить", 16},
                     {kCdKeysPage, kIdCancelCdKeys, "Отменить", 192}};
  for (const auto& b : kSaveCancel) {
    rows.push_back({&pages_[b.page], L"BUTTON", b.caption, BS_PUSHBUTTON | WS_TABSTOP, b.x, 208, 89, 25, b.id});
  }

  // "Настройка Touch Screen".
  HWND* touch = &pages_[kTouchPage];
  label(touch, "Выбор активного монитора", 16, 12, 265, kIdLabel + 9);
  rows.push_back({touch, L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 16, 30, 145, 120,
                  kIdMonitorSelector, 0, &monitor_selector_, [model = model_](HWND combo) {
                    for (const std::string& item : model->MonitorSelector.items) {
                      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
                    }
                    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(model->MonitorSelector.item_index), 0);
                  }});
  label(touch, "Эмуляция правой  кнопки мыши", 16, 68, 265, kIdLabel + 16);
  rows.push_back({touch, L"BUTTON", "", BS_CHECKBOX | WS_TABSTOP, 16, 88, 17, 17, kIdCheckBox + tray::kTouchCheckBox,
                  0, &check_boxes_[tray::kTouchCheckBox - 1]});
  rows.push_back({touch, L"SCROLLBAR", "", SBS_HORZ | WS_TABSTOP, 40, 88, 145, 17, kIdHoldTimeBar, 0, &hold_time_bar_,
                  [model = model_](HWND scroll) {
                    SCROLLINFO si{};
                    si.cbSize = sizeof si;
                    si.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
                    si.nMin = model->HoldTimeBar.min;
                    si.nMax = model->HoldTimeBar.max;
                    si.nPos = model->HoldTimeBar.position;
                    si.nPage = 0;
                    SetScrollInfo(scroll, SB_CTL, &si, FALSE);
                  }});
  label(touch, f.HoldTimeLabel.caption, 16, 114, 110, kIdHoldTimeLabel, &hold_time_label_);
  label(touch, f.HoldTimeValue.caption, 130, 114, 16, kIdHoldTimeValue, &hold_time_value_);
  label(touch, f.HoldTimeUnit.caption, 148, 114, 30, kIdHoldTimeUnit, &hold_time_unit_);
  label(touch, "Юстировка тач скрина", 16, 150, 265, kIdLabel + 10);
  rows.push_back({touch, L"BUTTON", "OK", BS_PUSHBUTTON | WS_TABSTOP, 16, 170, 75, 25, kIdCalibrate});

  // "О программе": a silver panel with the versions.
  rows.push_back({&pages_[kAboutPage], kPanelClass, "", WS_CLIPSIBLINGS, 8, 8, 281, 232, kIdAboutPanel, 0, &about_,
                  [](HWND panel) {
                    static HBRUSH silver = CreateSolidBrush(RGB(192, 192, 192));
                    SetContainerColor(panel, silver);
                  }});
  const struct {
    int id;
    std::string text;
    HWND* handle;
  } kAbout[] = {{kIdLabel + 4, "Программа ", nullptr},
                {kIdLabel + 5, "Velmar Intrface", nullptr},
                {kIdLabel + 6, "Версия программы", nullptr},
                {kIdProgramVersion, f.ProgramVersionLabel.caption, &program_version_},
                {kIdLabel + 13, "Версия адаптера", nullptr},
                {kIdAdapterVersion, f.AdapterVersionLabel.caption, &adapter_version_},
                {kIdLabel + 1, "Техническая поддержка", nullptr},
                {kIdLabel + 2, "Обращайтесь к поставщику адаптера", nullptr},
                {kIdLabel + 3, "2009", nullptr}};
  int y = 10;
  for (const auto& l : kAbout) {
    label(&about_, l.text, 12, y, 257, l.id, l.handle);
    y += 24;
  }

  // "Выбор устройства": the radio buttons as siblings, laid over the group
  // frame (made after them, so it lies beneath them).
  HWND* device = &pages_[kDevicePage];
  for (std::size_t i = 0; i < device_buttons_.size(); ++i) {
    const DWORD group = i == 0 ? WS_GROUP : 0;
    const int n = static_cast<int>(i);
    rows.push_back({device, L"BUTTON", f.DeviceButtons[i].caption, BS_RADIOBUTTON | WS_TABSTOP | group, 32, 32 + 26 * n,
                    150, 17, kIdRadioButton + n + 1, 0, &device_buttons_[i]});
  }
  rows.push_back({device, L"BUTTON", "Эмуляция устройства", BS_GROUPBOX | WS_GROUP, 16, 8, 265, 170, kIdDeviceGroup});

  // "Адаптер": the last events, newest on top, their time and what each was
  // in two columns, and the picked one with its bytes on the line under the
  // list; "Назначить" binds the picked key event to the keystroke pressed in
  // LearnEdit; below, the learned keys, each with its check box, and "Удалить".
  HWND* adapter = &pages_[kEventsPage];
  constexpr DWORD kListStyle = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP;
  rows.push_back({adapter, WC_LISTVIEWW, "", kListStyle, 8, 8, 281, 103, kIdEventList, WS_EX_CLIENTEDGE, &events_,
                  [](HWND list) {
                    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
                    AddColumns(list, {{"Время", 76}, {"Событие", 201}});
                  }});
  rows.push_back({adapter, L"STATIC", "", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS, 8, 113, 281, 16,
                  kIdEventDetail, 0, &detail_});
  rows.push_back({adapter, L"BUTTON", "Назначить", BS_PUSHBUTTON | WS_TABSTOP, 8, 130, 89, 25, kIdAssignKey, 0,
                  &assign_button_});
  rows.push_back({adapter, L"EDIT", f.LearnEdit.text, ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, 104, 132, 185, 21,
                  kIdEdit + tray::TrayWindow::kLearnEdit, WS_EX_CLIENTEDGE, &learn_edit_});
  rows.push_back({adapter, WC_LISTVIEWW, "", kListStyle, 8, 162, 281, 60, kIdLearnedList, WS_EX_CLIENTEDGE, &learned_,
                  [](HWND list) {
                    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
                    AddColumns(list, {{"Кнопка", 90}, {"Клавиши", 187}});
                  }});
  rows.push_back({adapter, L"BUTTON", "Удалить", BS_PUSHBUTTON | WS_TABSTOP, 200, 228, 89, 25, kIdRemoveLearned, 0,
                  &remove_button_});

  rows.push_back({&hwnd_, L"BUTTON", "Закрыть", BS_PUSHBUTTON | WS_TABSTOP, 128, 352, 75, 25, kIdClose});
  return rows;
}

void MainWindow::MakePages(HWND tab) {
  for (int i = 0; i < kPageCount; ++i) {
    std::wstring caption = Widen(kPageCaptions[i]);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = caption.data();
    SendMessageW(tab, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  RECT area{0, 0, kTabWidth, kTabHeight};
  SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  for (int i = 0; i < kPageCount; ++i) {
    pages_[i] = CreateWindowExW(WS_EX_CONTROLPARENT, kPageClass, Widen(kPageCaptions[i]).c_str(),
                                WS_CHILD | WS_CLIPSIBLINGS, area.left, area.top, area.right - area.left,
                                area.bottom - area.top, tab,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdPage + i + 1)), instance_, nullptr);
  }
}

void MainWindow::BuildControls() {
  // Each control is made from its row, and the DPI layer scales it from the
  // row's place and size.
  std::vector<DpiLayout::Designed> designed;
  for (const ControlRow& c : Controls()) {
    HWND hwnd = Child(*c.parent, c.cls, c.caption, c.style, c.x, c.y, c.w, c.h, c.id, font_, c.ex_style);
    if (c.handle != nullptr) *c.handle = hwnd;
    if (c.made) c.made(hwnd);
    designed.push_back({hwnd, RECT{c.x, c.y, c.x + c.w, c.y + c.h}});
  }
  // MonitorSelector's hint.
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, hwnd_,
                             nullptr, instance_, nullptr);
  std::wstring hint = Widen(model_->MonitorSelector.hint);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = pages_[kTouchPage];
  tool.uId = reinterpret_cast<UINT_PTR>(monitor_selector_);
  tool.lpszText = hint.data();
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));

  SendMessageW(tab_, TCM_SETCURSEL, kFirstPage, 0);
  ShowPage(kFirstPage);
  dpi_.Capture(hwnd_, kClientWidth, kClientHeight, designed);
  FitLists();
}

void MainWindow::FitLists() {
  FitWholeRows(events_);
  FitWholeRows(learned_);
}

void MainWindow::ShowPage(int index) {
  page_ = index;
  for (int i = 0; i < kPageCount; ++i) ShowWindow(pages_[i], i == index ? SW_SHOW : SW_HIDE);
  // The events are listed only while their page shows.
  if (index == kEventsPage) {
    RenderEvents();
    SetTimer(hwnd_, kTimerEvents, kEventsRefreshMs, nullptr);
  } else {
    KillTimer(hwnd_, kTimerEvents);
  }
}

void MainWindow::RenderEvents() {
  const tray::AdapterLog& log = model_->Log();
  if (page_ != kEventsPage || !IsWindowVisible(hwnd_) || log.generation() == events_shown_) return;
  events_shown_ = log.generation();
  syncing_events_ = true;
  SendMessageW(events_, WM_SETREDRAW, FALSE, 0);
  const auto top = SendMessageW(events_, LVM_GETTOPINDEX, 0, 0);
  SendMessageW(events_, LVM_DELETEALLITEMS, 0, 0);
  events_seqs_.clear();
  for (std::size_t i = 0; i < log.size(); ++i) {
    const tray::AdapterEvent& e = log.Newest(i);
    AddRow(events_, static_cast<int>(i), {log.TimeText(e), tray::AdapterLog::EventText(e)});
    events_seqs_.push_back(e.seq);
  }
  if (const std::optional<std::size_t> picked = model_->SelectedEvent()) {
    SetRowState(events_, static_cast<int>(*picked), LVIS_SELECTED, LVIS_SELECTED);
  }
  // A user reading further down stays there; at the top the newest show.
  if (top > 0) {
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageW(events_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    SendMessageW(events_, LVM_SCROLL, 0, static_cast<LPARAM>(top * (row.bottom - row.top)));
  }
  SendMessageW(events_, WM_SETREDRAW, TRUE, 0);
  // The scroll bar may have come with the rows (once the list draws again):
  // the rows still end inside the list.
  FitLastColumn(events_);
  InvalidateRect(events_, nullptr, TRUE);
  syncing_events_ = false;
  RenderDetail();
}

void MainWindow::RenderDetail() {
  const std::optional<std::size_t> picked = model_->SelectedEvent();
  const std::string text = picked ? tray::AdapterLog::DetailText(model_->Log().Newest(*picked)) : "";
  SyncWindowText(detail_, text);
}

void MainWindow::OnEventPicked(const NMLISTVIEW& change) {
  if (syncing_events_ || change.iItem < 0 || (change.uChanged & LVIF_STATE) == 0) return;
  if (((change.uOldState ^ change.uNewState) & LVIS_SELECTED) == 0) return;
  // The list shows the events as they were at its last refresh; the pick
  // is that event, wherever it stands in the log by now.
  const auto pick = static_cast<std::size_t>(change.iItem);
  const bool chosen = (change.uNewState & LVIS_SELECTED) != 0 && pick < events_seqs_.size();
  model_->SelectEvent(chosen ? model_->Log().IndexOf(events_seqs_[pick]) : std::nullopt);
  RenderDetail();
}

void MainWindow::RenderLearned() {
  const std::vector<tray::LearnedKey>& keys = model_->Learned.list();
  if (keys == learned_shown_) return;
  syncing_learned_ = true;
  const auto selected = SendMessageW(learned_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
  SendMessageW(learned_, LVM_DELETEALLITEMS, 0, 0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int row = static_cast<int>(i);
    AddRow(learned_, row,
           {tray::LearnedValueName(keys[i].group, keys[i].code), tray::BindingText(keys[i].binding)});
    SetRowState(learned_, row, LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(keys[i].binding.Enabled ? 2 : 1));
  }
  if (selected >= 0 && static_cast<std::size_t>(selected) < keys.size()) {
    SetRowState(learned_, static_cast<int>(selected), LVIS_SELECTED, LVIS_SELECTED);
  }
  learned_shown_ = keys;
  FitLastColumn(learned_);
  syncing_learned_ = false;
}

void MainWindow::OnLearnedChanged(const NMLISTVIEW& change) {
  if (syncing_learned_ || change.iItem < 0 || (change.uChanged & LVIF_STATE) == 0) return;
  const UINT was = (change.uOldState & LVIS_STATEIMAGEMASK) >> 12;
  const UINT now = (change.uNewState & LVIS_STATEIMAGEMASK) >> 12;
  if (was != 0 && now != 0 && was != now) model_->SetLearnedEnabled(static_cast<std::size_t>(change.iItem), now == 2);
}

void MainWindow::Render() {
  if (model_ == nullptr) return;
  tray::TrayWindow& f = *model_;
  for (std::size_t i = 0; i < check_boxes_.size(); ++i) {
    SyncChecked(check_boxes_[i], f.CheckBoxes[i].checked);
    SyncEnabled(check_boxes_[i], f.CheckBoxes[i].enabled);
  }
  for (std::size_t row = 0; row < edits_.size(); ++row) {
    SyncWindowText(edits_[row], f.Edits[row].text);
    SyncEnabled(edits_[row], f.Edits[row].enabled);
  }
  const std::pair<HWND, const tray::Label*> labels[] = {
      {program_version_, &f.ProgramVersionLabel}, {hold_time_label_, &f.HoldTimeLabel},
      {hold_time_value_, &f.HoldTimeValue},       {hold_time_unit_, &f.HoldTimeUnit},
      {adapter_version_, &f.AdapterVersionLabel}};
  for (const auto& [hwnd, label] : labels) {
    if (SyncWindowText(hwnd, label->caption)) dpi_.Fit(hwnd);
    SyncEnabled(hwnd, label->enabled);
  }
  if (SendMessageW(monitor_selector_, CB_GETCURSEL, 0, 0) != f.MonitorSelector.item_index) {
    SendMessageW(monitor_selector_, CB_SETCURSEL, static_cast<WPARAM>(f.MonitorSelector.item_index), 0);
  }
  SyncEnabled(monitor_selector_, f.MonitorSelector.enabled);
  if (GetScrollPos(hold_time_bar_, SB_CTL) != f.HoldTimeBar.position)
    SetScrollPos(hold_time_bar_, SB_CTL, f.HoldTimeBar.position, TRUE);
  SyncEnabled(hold_time_bar_, f.HoldTimeBar.enabled);
  for (std::size_t i = 0; i < device_buttons_.size(); ++i) SyncChecked(device_buttons_[i], f.DeviceButtons[i].checked);
  SyncWindowText(learn_edit_, f.LearnEdit.text);
  SyncEnabled(learn_edit_, f.LearnEdit.enabled);
  SyncEnabled(assign_button_, f.CanLearn());
  RenderLearned();
  SyncEnabled(remove_button_, SendMessageW(learned_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) >= 0);
  // An edit that the model took the focus from gives it up here too.
  HWND focus = GetFocus();
  for (std::size_t row = 0; row < edits_.size(); ++row) {
    if (focus == edits_[row] && f.FocusedEdit() != tray::kKeyTable[row].edit) SetFocus(tab_);
  }
  if (focus == learn_edit_ && f.FocusedEdit() != tray::TrayWindow::kLearnEdit) SetFocus(tab_);
}

bool MainWindow::PreviewKey(MSG& msg) {
  if (model_ == nullptr || (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)) return false;
  if (msg.hwnd != hwnd_ && !IsChild(hwnd_, msg.hwnd)) return false;
  auto key = static_cast<std::uint16_t>(msg.wParam);
  const tray::ShiftState shift{GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_MENU) < 0};
  model_->FormKeyDown(key, shift);
  Render();
  if (key == 0) return true;
  msg.wParam = key;  // the controls see the key as the window left it
  return IsDialogMessageW(hwnd_, &msg) != FALSE;
}

void MainWindow::StartRunning() {
  icon_->Add();
  SetTimer(hwnd_, kPollTimer, tray::kPollIntervalMs, nullptr);
  SetTimer(hwnd_, kLoaderLinkTimer, tray::kLoaderLinkIntervalMs, nullptr);
}

void MainWindow::ShowErrorBox(std::string_view message) {
  MessageBoxW(IsWindowVisible(hwnd_) ? hwnd_ : nullptr, Widen(message).c_str(), L"Velmar", MB_OK | MB_ICONSTOP);
}

void MainWindow::Synchronize(const std::function<void()>& fn) {
  std::unique_lock<std::mutex> lock(sync_mutex_);
  sync_ = &fn;
  sync_taken_ = false;
  sync_done_ = false;
  lock.unlock();
  SendMessageW(hwnd_, WMAPP_SYNC, 0, 0);
  lock.lock();
  if (!sync_taken_) {
    sync_ = nullptr;  // the window is gone
    return;
  }
  // Whichever WMAPP_SYNC took it (a posted one may come first), the frame is
  // handled when this returns.
  sync_cv_.wait(lock, [this] { return sync_done_; });
}

void MainWindow::RunSynchronized() {
  const std::function<void()>* fn = nullptr;
  {
    std::lock_guard<std::mutex> lock(sync_mutex_);
    std::swap(fn, sync_);
    if (fn != nullptr) sync_taken_ = true;
  }
  if (fn == nullptr) return;
  {
    DeferErrorBoxes inside_the_hand_over;
    (*fn)();
  }
  {
    std::lock_guard<std::mutex> lock(sync_mutex_);
    sync_done_ = true;
  }
  sync_cv_.notify_all();
}

void MainWindow::ThreadMessage() {
  model_->ThreadMessage();
  Render();
}

void MainWindow::ShowTrayMenu() {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, kIdMenuSettings, L"Настройка");
  AppendMenuW(menu, MF_STRING, kIdMenuExit, L"Выход");
  POINT pt;
  GetCursorPos(&pt);
  // The menu closes when the user clicks elsewhere only if its owner is in
  // the foreground.
  SetForegroundWindow(hwnd_);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd_, nullptr);
  PostMessageW(hwnd_, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

void MainWindow::OnCommand(int id, int code, HWND control) {
  tray::TrayWindow& f = *model_;
  if (id > kIdCheckBox && id <= kIdCheckBox + tray::kCheckBoxCount && code == BN_CLICKED) {
    f.ClickCheckBox(id - kIdCheckBox);
  } else if (id > kIdRadioButton && id <= kIdRadioButton + static_cast<int>(device_buttons_.size()) &&
             code == BN_CLICKED) {
    f.SelectDevice(id - kIdRadioButton);
  } else if (id > kIdEdit && id <= kIdEdit + tray::kEditCount) {
    const int n = id - kIdEdit;
    if (code == EN_SETFOCUS) f.SetFocusedEdit(n);
    if (code == EN_KILLFOCUS && f.FocusedEdit() == n) f.SetFocusedEdit(0);
  } else if (id == kIdMonitorSelector && code == CBN_SELCHANGE) {
    f.SelectMonitor(static_cast<std::int32_t>(SendMessageW(control, CB_GETCURSEL, 0, 0)));
  } else if (code == BN_CLICKED) {
    switch (id) {
      case kIdSaveKeys:
      case kIdSaveCdKeys: f.SaveClick(); break;
      case kIdCancelKeys:
      case kIdCancelCdKeys: f.CancelClick(); break;
      case kIdCalibrate: f.CalibrateClick(); break;
      case kIdClose: f.CloseClick(); break;
      case kIdAssignKey:  // "Назначить": the keystroke is taken in the learn edit
        f.AssignKeyClick();
        if (f.FocusedEdit() == tray::TrayWindow::kLearnEdit) {
          Render();
          SetFocus(learn_edit_);
        }
        break;
      case kIdRemoveLearned: {  // "Удалить"
        const auto selected = SendMessageW(learned_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
        if (selected >= 0) f.RemoveLearned(static_cast<std::size_t>(selected));
        break;
      }
      case kIdMenuSettings:  // "Настройка"
        ShowWindow(hwnd_, SW_SHOW);
        SetForegroundWindow(hwnd_);
        RenderEvents();
        break;
      case kIdMenuExit:  // "Выход": the program ends without saving
        DestroyWindow(hwnd_);
        return;
      default: break;
    }
  }
  Render();
}

void MainWindow::OnScroll(WPARAM wparam) {
  const tray::ScrollBar& bar = model_->HoldTimeBar;
  std::int32_t pos = bar.position;
  switch (LOWORD(wparam)) {
    case SB_LINELEFT:
    case SB_PAGELEFT: pos -= 1; break;
    case SB_LINERIGHT:
    case SB_PAGERIGHT: pos += 1; break;
    case SB_LEFT: pos = bar.min; break;
    case SB_RIGHT: pos = bar.max; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = static_cast<std::int16_t>(HIWORD(wparam)); break;
    default: return;
  }
  model_->SetHoldTimePosition(pos);
  Render();
}

LRESULT MainWindow::Handle(UINT msg, WPARAM wparam, LPARAM lparam) {
  tray::TrayWindow& f = *model_;
  if (msg == RequestMsg()) {
    f.OnRequestMsg(static_cast<tray::WindowHandle>(wparam));
    return 0;
  }
  if (msg == taskbar_created_ && taskbar_created_ != 0) {
    icon_->Restore();
    return 0;
  }
  switch (msg) {
    case WMAPP_SYNC:
      RunSynchronized();
      return 0;
    case WMAPP_NOTIFYCALLBACK:
      if (lparam == WM_LBUTTONUP || lparam == WM_RBUTTONUP) ShowTrayMenu();
      return 0;
    case WM_COPYDATA:
      f.WMCopyData(static_cast<tray::WindowHandle>(wparam), CopyDataText(lparam));
      Render();
      return TRUE;
    case WM_TIMER:
      if (wparam == kPollTimer) {
        // Started with Windows, the program may come up before the shell
        // takes notification icons: try again on each poll tick, for a while.
        icon_->RetryAdd();
        f.PollTimerTick();
      }
      if (wparam == kLoaderLinkTimer) f.LoaderLinkTimerTick();
      if (wparam == kHoldTimer && hold_timer_->Fired()) f.HoldTimerTick();
      if (wparam == kTimerEvents) {
        RenderEvents();
        return 0;
      }
      Render();
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
      return 0;
    case WM_HSCROLL:
      if (reinterpret_cast<HWND>(lparam) == hold_time_bar_) OnScroll(wparam);
      return 0;
    case WM_NOTIFY: {
      const NMHDR* hdr = NotificationFrom(tab_, kIdPages, wparam, lparam);
      if (hdr != nullptr && hdr->code == TCN_SELCHANGE) {
        ShowPage(static_cast<int>(SendMessageW(tab_, TCM_GETCURSEL, 0, 0)));
      }
      hdr = NotificationFrom(events_, kIdEventList, wparam, lparam, sizeof(NMLISTVIEW));
      if (hdr != nullptr && hdr->code == LVN_ITEMCHANGED) {
        OnEventPicked(*reinterpret_cast<const NMLISTVIEW*>(hdr));
        Render();
      }
      hdr = NotificationFrom(learned_, kIdLearnedList, wparam, lparam, sizeof(NMLISTVIEW));
      if (hdr != nullptr && hdr->code == LVN_ITEMCHANGED) {
        OnLearnedChanged(*reinterpret_cast<const NMLISTVIEW*>(hdr));
        Render();
      }
      return 0;
    }
    case WM_SYSCOMMAND:
      // The window has no close box; Alt+F4 while capturing a key must not
      // end the program.
      if ((wparam & 0xFFF0) == SC_CLOSE) return 0;
      break;
    case WM_CLOSE:
      DestroyWindow(hwnd_);
      return 0;
    case WM_DPICHANGED:
      dpi_.OnDpiChanged(wparam, lparam);
      FitLists();
      return 0;
    case WM_DESTROY:
      f.FormDestroy();
      icon_->Remove();
      KillTimer(hwnd_, kPollTimer);
      hold_timer_->SetEnabled(false);
      KillTimer(hwnd_, kLoaderLinkTimer);
      KillTimer(hwnd_, kTimerEvents);
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wparam, lparam);
}

}  // namespace velmar::win32
