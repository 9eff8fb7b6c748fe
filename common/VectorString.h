// The bracketed text form of a vector of reals, "[0.5 0.25]", as edit documents and caption definitions
// store points, colours and rectangles.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The components separated by single spaces inside square brackets, each in its shortest exact form.
std::string vectorString(const std::vector<double>& components);
// Reads the form (spaces, commas, tabs or newlines between numbers); none when the text is not a list
// of finite numbers in brackets.
std::optional<std::vector<double>> vectorFromString(const std::string& text);
