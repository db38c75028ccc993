// A workbook writer that saves under a name no file has yet, for the
// command line's default result name.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "xlsx/write/workbook_writer.h"

namespace tabvane::cli {

// Passes everything to `inner`, but saves with save_new: a file that already
// has the name (from an earlier run in the same second, say) is never
// replaced. `saved` receives the path written.
class NewNameWriter final : public xlsx::WorkbookWriter {
 public:
  NewNameWriter(std::unique_ptr<xlsx::WorkbookWriter> inner, std::filesystem::path& saved)
      : inner_(std::move(inner)), saved_(saved) {}

  xlsx::SheetWriter& add_sheet(const std::string& title) override {
    return inner_->add_sheet(title);
  }
  void remove_last_sheet() override { inner_->remove_last_sheet(); }
  xlsx::StyleId style(const xlsx::CellFormat& format) override { return inner_->style(format); }
  xlsx::RunFontId run_font(const xlsx::Font& font) override { return inner_->run_font(font); }
  void set_creator(const std::string& creator) override { inner_->set_creator(creator); }
  void save(const std::filesystem::path& path) override { saved_ = inner_->save_new(path); }
  std::filesystem::path save_new(const std::filesystem::path& path) override {
    return saved_ = inner_->save_new(path);
  }

 private:
  std::unique_ptr<xlsx::WorkbookWriter> inner_;
  std::filesystem::path& saved_;
};

}  // namespace tabvane::cli
