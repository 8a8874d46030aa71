// qvrprobe: a small command-line program that runs the engine's readers
// and writers on files, for the project's tests and for debugging.
//
// Every subcommand lives in a source file of its own in this folder and
// registers itself with one static Registration object, e.g.
//
//     int runAttr(int argc, char** argv);
//     const qvrprobe::Registration kAttr({"attr", "FILE", "...", runAttr});
//
// so adding a subcommand means adding a file; main.cpp dispatches on the
// first argument. Exit status: 0 success, 1 failure (with a message on
// standard error), 2 wrong arguments.
#pragma once

#include <cstddef>
#include <string>

#include "engine/command.h"
#include "engine/report_doc.h"

class CRQcATTR;
class CRQrcRPT;

namespace qvrprobe {

// argv[0] is the subcommand's name, argv[1] .. argv[argc - 1] its arguments.
using RunFunction = int (*)(int argc, char** argv);

struct Command {
    const char* name;
    const char* arguments;  // e.g. "FILE [SEP QUOTE]"
    const char* summary;    // one line for the usage text
    RunFunction run;
};

// Adds a subcommand to the program's table.
class Registration {
public:
    explicit Registration(const Command& command);
};

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Prints "qvrprobe NAME: MESSAGE" and a line break to standard error and
// returns kExitFailure.
int fail(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints the usage line of the subcommand and returns kExitUsage.
int usage(const char* name);
// Writes n UTF-16 units to standard output as UTF-8 and flushes it; false
// (with a message) when writing fails.
bool writeUtf8(const char* name, const char16_t* text, std::size_t n);
// ": " and the first recorded engine error in UTF-8, or "" when none.
const char* engineError();

// The whole file; false when it cannot be read.
bool readFileBytes(const char* path, std::string& bytes);
// The tree of a UTF-8 compact attribute text file, read into report (which
// is emptied first). 0, or kExitFailure with a message naming the
// subcommand name.
int readTree(CRQrcRPT& report, const char* name, const char* path);
// Makes the data definition named name (added when missing) read the CSV
// file at path (UTF-8) directly; the definition, or NULL without memory.
CRQcATTR* bindCsv(CRQrcRPT& report, const char16_t* name, const char* path);
// One option pair of the subcommand name: "--data NAME=FILE.csv" binds the
// data definition NAME to FILE. 0, kExitUsage for any other option or a
// binding without a name, kExitFailure (with a message) without memory.
int bindDataOption(const char* name, CRQrcRPT& report, const char* option, const char* value);
// A report the page subcommands lay out: a ".qvd" report file or a UTF-8
// attribute text tree, with the run settings applied before its data is
// built.
struct ReportRun {
    CRQrcCMD settings;
    CRQrcDOC document{&settings, nullptr};
    CRQrcRPT& report() { return document.GetReport(); }
};
// Reads path into run: a compound file (by its signature) through the
// report document, anything else as an attribute text tree. 0, or
// kExitFailure with a message naming the subcommand name.
int openReport(const char* name, ReportRun& run, const char* path);
// One option pair of the page subcommands: "--data NAME=FILE.csv" as
// bindDataOption, "--cmd FILE" reads a command file into the run settings.
// 0, kExitUsage or kExitFailure (with a message).
int reportOption(const char* name, ReportRun& run, const char* option, const char* value);
// Applies the run settings, opens the report's data and lays out its
// pages as a report file is prepared for showing; the page count, or -1
// after a message naming the subcommand name.
int layOutPages(const char* name, ReportRun& run);

}  // namespace qvrprobe
