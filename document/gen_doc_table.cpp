// Build step: checks the guide's text and writes it out as the C++ definition of the constant
// document table. Any problem stops the build, naming the file, the line and the rule, and
// leaves no table behind, so a broken text can never become a binary.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "document/doc_check.h"

namespace {

std::string c_literal(std::string_view row) {
  std::string out = "\"";
  for (char c : row) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\\n\"";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: gen_doc_table GUIDE.txt OUT.cpp\n";
    return 2;
  }
  const std::string in_path = argv[1];
  const std::string out_path = argv[2];
  std::remove(out_path.c_str());

  std::ifstream in(in_path, std::ios::binary);
  if (!in) {
    std::cerr << in_path << ": cannot be read\n";
    return 1;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string text = buf.str();

  const auto problems = doc::check_guide(text);
  if (!problems.empty()) {
    for (const auto& p : problems) std::cerr << doc::format_problem(in_path, p) << "\n";
    std::cerr << in_path << ": " << problems.size()
              << " problem(s); the document table was not built\n";
    return 1;
  }

  const std::string tmp_path = out_path + ".tmp";
  {
    std::ofstream out(tmp_path, std::ios::binary | std::ios::trunc);
    out << "// Made from document/guide.txt by gen_doc_table at build time: edit the text, not "
           "this.\n"
           "#include \"document/document.h\"\n\n"
           "// Each literal fills the start of its 80-byte slot; the rest of the slot is zero.\n"
           "const char doc_lines[doc_row_count][doc_row_size] = {\n";
    for (std::string_view row : doc::split_rows(text)) out << "    " << c_literal(row) << ",\n";
    out << "};\n";
    if (!out.flush()) {
      std::cerr << tmp_path << ": cannot be written\n";
      std::remove(tmp_path.c_str());
      return 1;
    }
  }
  if (std::rename(tmp_path.c_str(), out_path.c_str()) != 0) {
    std::cerr << out_path << ": cannot be written\n";
    std::remove(tmp_path.c_str());
    return 1;
  }
  return 0;
}
