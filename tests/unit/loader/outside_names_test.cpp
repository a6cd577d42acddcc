// What other programs, scripts and users meet of the loader, exactly as it
// stands, beside the constant the code uses for it: a rename inside the code
// can never change one of them. (The exit codes are pinned in
// unattended_test.cpp, the status texts by the workflow tests.)
#include <gtest/gtest.h>

#include <string>

#include "loader/controls.h"
#include "loader/loader_window.h"
#include "tests/fakes/loader.h"

namespace velmar::loader {
namespace {

using testing::LoaderFixture;

TEST(OutsideNames, TheWindowsClassesAndCaptionsStayAsTheyAre) {
  EXPECT_EQ(std::wstring(kWindowClass), L"TForm1");
  EXPECT_EQ(std::wstring(kPanelClass), L"TPanel");
  EXPECT_EQ(std::string(kWindowCaption), "Velmar Interface loader V2.0");
  EXPECT_EQ(std::string(kApplicationTitle), "Velmar Interface loader");
}

TEST(OutsideNames, EachControlKeepsItsWindowIdAndFirstText) {
  LoaderFixture t;
  struct Row {
    const char* role;
    ControlId id;
    int window_id;
    const std::string* caption;  // none: the progress bar
    const char* text;
  };
  const Row rows[] = {
      {"load button", ControlId::kLoadButton, 1301, &t.form.LoadButton.caption, "Загрузка"},
      {"cancel button", ControlId::kCancelButton, 1302, &t.form.CancelButton.caption, "Отмена"},
      {"adapter version title", ControlId::kAdapterVersionTitle, 1404, &t.form.AdapterVersionTitle.caption,
       "Текущая версия"},
      {"adapter version", ControlId::kAdapterVersion, 1405, &t.form.AdapterVersionLabel.caption, "X.X"},
      {"image version title", ControlId::kImageVersionTitle, 1406, &t.form.ImageVersionTitle.caption,
       "Загружаемая версия"},
      {"image version", ControlId::kImageVersion, 1407, &t.form.ImageVersionLabel.caption, "X.X"},
      {"status line", ControlId::kStatusLine, 1408, &t.form.StatusLine.caption, "     "},
      {"why no adapter", ControlId::kNotOpenReason, 1409, &t.form.NotOpenReason.caption, ""},
      {"update progress", ControlId::kUpdateProgress, 1601, nullptr, nullptr},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(WindowId(r.id), r.window_id) << r.role;
    if (r.caption != nullptr) {
      EXPECT_EQ(*r.caption, r.text) << r.role;
    }
  }
  EXPECT_EQ(t.form.UpdateProgress.id, ControlId::kUpdateProgress);
  EXPECT_EQ(kPanelWindowId, 1901);
}

}  // namespace
}  // namespace velmar::loader
