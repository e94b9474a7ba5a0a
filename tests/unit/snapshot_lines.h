// A snapshot text split into its lines: the header, the screen rows, then
// the attribute rows (and an exit line for the last snapshot of a run).
#pragma once

#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> SnapshotLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
