// Path and file-name helpers: derived names, existence tests, temporary names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

#include <string>

// Paths use "/" and have no drive. Results are never cut.

// Directory part (keeps the root "/", no trailing "/" otherwise) and name part.
void split_path(const std::string& path, std::string* dir, std::string* name);
// dir and name joined by exactly one "/"; an empty dir gives the name alone.
std::string make_path(const std::string& dir, const std::string& name);
// Appends "/" unless dir is empty or ends in "/"; returns the new length.
std::size_t add_dir_sep(std::string& dir);
// path with its extension (from the last '.' of the last component) replaced by
// ext (with its dot); upper-cased when the remaining path has an upper-case
// letter and no lower-case one.
std::string change_ext(const std::string& path, const std::string& ext);
// change_ext that never upper-cases the extension.
std::string change_ext_keep_case(const std::string& path, const std::string& ext);
// The path without its extension, and the extension with its dot (or empty).
void split_ext(const std::string& path, std::string* name, std::string* ext);
// make_path then change_ext to the program extension (none on Linux).
std::string make_exe_path(const std::string& dir, const std::string& name);

// Directory search with '*' and '?' ('[' is ordinary). One search at a time.
// 0 and the full path of the match in out, or -1.
int find_first(const std::string& pattern, std::string& out);
int find_next(std::string& out);
int find_close();

// Whether two paths name one file: the same text, the same file on disk, or
// (for files not there yet) the same place once made absolute and normal.
[[nodiscard]] bool names_same_file(const std::string& a, const std::string& b);
// 1 when the path names a file or directory, or a pattern that matches one; else 0.
int file_exists(const std::string& path);
// 1 when the path names a directory (one trailing "/" ignored).
int is_directory(const std::string& path);
// A name "!%07ld.TMP" in the current directory that does not exist yet.
// Create it with O_EXCL (bfopen_temp / create_temp_file) to be sure it is yours.
std::string make_temp_name();
// Creates a fresh temporary file with O_EXCL; its descriptor, and its name in
// name_out; -1 when no file could be made.
[[nodiscard]] int create_temp_file(std::string& name_out);
// The same in the directory of target (a file that is to replace target by a rename).
[[nodiscard]] int create_temp_file_beside(const std::string& target, std::string& name_out);

// Opens a file of the run's own (record files, stream, run log, scan report,
// list file, stop file) without following a symbolic link: a link at the name
// shows a message box, marks the run (own_file_refused) and gives -1 (ELOOP).
[[nodiscard]] int open_own_file(const std::string& path, int flags);
// Whether a run's own file was refused because a link stood at its name.
[[nodiscard]] bool own_file_refused();
// True, with the same message and mark, when a symbolic link stands at the name.
[[nodiscard]] bool own_link_refused(const std::string& path);
// An existing file that a replacing open must leave alone: a read-only one (no
// write bit, or not writable by us), even for root.
[[nodiscard]] bool replace_refused(const std::string& path, const struct stat& st);

// Size of an open file, -1 on failure.
int64_t get_file_size(int fd);
// lseek with the offset given as two 32-bit halves; origin 0 start, 1 current,
// 2 end. The new position, -1 on failure.
int64_t set_file_pointer(int fd, int32_t low, int32_t high, int origin);
// The name as found in the current directory, then in each directory of a
// ';'-separated list; 1 and the path in out, or 0.
int search_path(const std::string& name, const std::string& dirs, std::string& out);
// Moves an existing file, replacing the target, copying across file systems.
// On failure a message box titled with the target shows the system's text. 1 or 0.
int move_file(const std::string& from, const std::string& to);

// ---- For tests only ------------------------------------------------------
// Restarts the temporary-name numbering and closes an open search.
void paths_reset_for_tests();
