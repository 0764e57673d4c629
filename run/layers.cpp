// Layer tables and the input list: slot lookups, entries appended and numbered.
#include "run/layers.h"

#include <new>

#include "run/runlog.h"

JobState g_job;

namespace {

bool listed(const std::string& path) { return input_file_index(path) >= 0; }

// Returns 1 when the entry cannot be allocated, else 0. The entry goes at the end of the list, so
// input_file_index counts positions in the order files were added.
int append(const std::string& path, const std::string& label, std::int32_t offset) {
    auto* entry = new (std::nothrow) InputEntry;
    if (entry == nullptr) return 1;
    entry->path = path;
    entry->layer_text = label;
    entry->start_offset = offset;
    InputEntry** tail = &g_input_list;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = entry;
    return 0;
}

}  // namespace

void reset_layer_tables() {
    for (std::string& name : g_layer_names) name.clear();
    // Layer colors are left as they are.
    g_layer_enabled.fill(1);
}

int input_file_index(const std::string& path) {
    int i = 0;
    for (const InputEntry* e = g_input_list; e != nullptr; e = e->next, ++i)
        if (e->path == path) return i;  // file names are case-sensitive here
    return -1;
}

// Slots outside the table read as enabled, unnamed and color 0.
int layer_enabled(int slot) { return layer_in_table(slot) ? g_layer_enabled[slot] : 1; }

std::string layer_name(int slot) { return layer_in_table(slot) ? g_layer_names[slot] : std::string(); }

int layer_color(int slot) { return layer_in_table(slot) ? g_layer_colors[slot] : 0; }

int add_input_file(const std::string& path) {
    // A path already listed exactly is not added again, and this still returns success.
    if (listed(path)) return 0;
    return append(path, "", 0);
}

int add_input_range(const std::string& path, const std::string& label, std::int32_t offset) {
    if (offset < 0) return 0;  // no image starts before its file
    // Only a range from offset 0 is checked for duplicates, so several nonzero offsets can list
    // the same file.
    if (offset == 0 && listed(path)) return 0;
    // The label is cut to kLayerTextMax characters and its ASCII lowercase letters are made
    // uppercase, e.g. "top1" becomes "TOP1".
    std::string text = label.substr(0, kLayerTextMax);
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return append(path, text, offset);
}

void free_input_list() {
    while (g_input_list != nullptr) {
        // The next pointer is read before the entry is deleted.
        InputEntry* next = g_input_list->next;
        delete g_input_list;
        g_input_list = next;
    }
}

int number_input_files() {
    int count = 0;
    for (InputEntry* e = g_input_list; e != nullptr; e = e->next) {
        if (e->path.empty()) continue;
        if (count >= kMaxInputFiles) {
            // Entries past kMaxInputFiles lose their path, the same mark this loop skips, so they
            // are not counted.
            e->path.clear();
            continue;
        }
        ++count;
        // Unlabelled entries take their 1-based number, so the third counted file is labelled "3".
        if (e->layer_text.empty()) e->layer_text = std::to_string(count);
    }
    // The fixed text first, as a front end reads it; then the cause where the job reader knows it.
    if (count == 0) report_error(ERR_NO_INPUT, g_job.no_input_cause.empty() ? 0 : 1, g_job.no_input_cause);
    // Returns 1 when no file was counted, 0 otherwise.
    return count == 0 ? 1 : 0;
}
