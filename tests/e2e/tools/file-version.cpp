// file-version FILE [NAME...]: prints string values of the program FILE's
// version resource, one "NAME VALUE" line each: the NAMEs given (exit code 1
// when one is missing), or else every standard one the file carries. The
// values are those of the resource's first translation.
#include "tool.h"

namespace {

constexpr const char* kStandardNames[] = {"CompanyName",    "FileDescription",  "FileVersion", "InternalName",
                                          "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion"};

struct Translation {
  WORD language;
  WORD codepage;
};

}  // namespace

int main() {
  const auto args = tool::Start();
  if (args.empty()) tool::Die("usage: file-version FILE [NAME...]");
  const std::wstring file = tool::Widen(args[0]);
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &unused);
  if (size == 0) tool::Die("%s has no version resource (error %lu)", args[0].c_str(), GetLastError());
  std::vector<char> info(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, info.data())) {
    tool::Die("cannot read the version resource of %s (error %lu)", args[0].c_str(), GetLastError());
  }
  Translation* translation = nullptr;
  UINT bytes = 0;
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &bytes) ||
      bytes < sizeof(Translation)) {
    tool::Die("%s has no translation in its version resource", args[0].c_str());
  }
  char block[40];
  std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", translation->language, translation->codepage);

  // The value NAME, without its terminating zero; nullopt when there is none.
  const auto value = [&](const std::string& name) -> std::optional<std::string> {
    const std::wstring path = tool::Widen(block + name);
    wchar_t* text = nullptr;
    UINT chars = 0;
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &chars) || text == nullptr) {
      return std::nullopt;
    }
    return tool::Narrow(std::wstring_view(text, wcsnlen(text, chars)));
  };
  const auto print = [](const std::string& name, const std::string& text) {
    tool::Line("%s %s", name.c_str(), tool::Printable(text, false).c_str());
  };

  if (args.size() == 1) {
    for (const char* name : kStandardNames) {
      if (const auto text = value(name)) print(name, *text);
    }
    return 0;
  }
  for (size_t i = 1; i < args.size(); ++i) {
    const auto text = value(args[i]);
    if (!text) tool::Die("%s has no %s", args[0].c_str(), args[i].c_str());
    print(args[i], *text);
  }
  return 0;
}
