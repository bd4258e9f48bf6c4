#ifndef BPT_TUNE_INPUTFILES_H
#define BPT_TUNE_INPUTFILES_H

// The checks bpt-tune makes on the files it reads before any library routine reads them: regular
// files only, and statistics files of numbers only. Used by the subcommands and the fuzzer of the
// statistics-file readers.
#include <cstddef>
#include <string>
#include <vector>

namespace bpt_tune {

// The whole content of a regular file. It never blocks: a FIFO or a device is refused without
// being read, a folder too, all with a FileError. Its failures
// read "<failure> PATH: <why>" ("cannot read photo a.png: a folder, not a file").
std::string readRegularFile(const std::string& path, const std::string& failure);

// Every number of a statistics file, as the library's routines read them ("%f" into 32-bit
// floats). The file holds numbers separated by white space and nothing else: at the first text
// that is not a finite 32-bit float the reading stops with a FileError naming the file, the line
// and the text ("stats.txt, line 3: not a number: 'abc'"). An empty file gives no values.
std::vector<float> readValueFile(const std::string& path);

// The same on text already read, for the fuzzer; name stands for the file in the messages.
std::vector<float> parseValues(const char* text, std::size_t length, const std::string& name);

}  // namespace bpt_tune

#endif
