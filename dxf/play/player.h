// Record player: turns DXF record files into DXF text (pass two of the DXF stage).
#pragma once
#include <cstdint>
#include <string>

struct BFILE;

// Play statuses.
inline constexpr int kDxfPlayOk = 0;
inline constexpr int kDxfPlayShortRead = 2;
inline constexpr int kDxfPlayShortWrite = 3;
inline constexpr int kDxfPlayUnsupported = 4;
inline constexpr int kDxfPlayCancelled = -99;

// Where the DXF text goes. The player gathers its lines into large pieces and
// hands them over with write(); patch() overwrites bytes handed over before
// (back-patches of counts and $HANDSEED). Positions are those of the output.
struct DxfSink {
    virtual ~DxfSink() = default;
    // The position of the first byte the play will append.
    virtual int64_t start() = 0;
    [[nodiscard]] virtual bool write(const char* data, size_t n) = 0;
    [[nodiscard]] virtual bool patch(int64_t pos, const char* data, size_t n) = 0;
};

// Gathers the text in memory (tests and tools).
struct DxfStringSink final : DxfSink {
    std::string text;
    int64_t start() override { return static_cast<int64_t>(text.size()); }
    bool write(const char* data, size_t n) override;
    bool patch(int64_t pos, const char* data, size_t n) override;
};

// Resets every item of the player state (once per conversion, before pass one).
void DxfPlayerReset();

// Plays one record file (rewound first) into out at its current position; a
// null out runs every handler and writes nothing. 0, 2, 3, 4 or -99.
[[nodiscard]] int DxfPlayRecords(BFILE* records, BFILE* out);
// The same into any sink (null: nothing written).
[[nodiscard]] int DxfPlayRecordsTo(BFILE* records, DxfSink* out);

// Group scratch file ._T3, set by the output driver before the plays; null:
// groups are not recorded.
extern BFILE* g_dxf_group_file;
// 1 suppresses the player's progress reports.
extern int g_dxf_quiet;
// Optional callback with 0 before and 100 after a play; non-zero cancels.
extern int (*g_dxf_progress_cb)(int percent);
// The progress report (three optional lines; returns the cancel flag). The
// shell installs its progress_show here; the default shows nothing and returns 0.
extern int (*g_dxf_progress)(const char* line1, const char* line2, const char* line3);
// Asked between records, apart from the reports, so that a Cancel is noticed
// however long a stretch without a report lasts: non-zero when cancelled.
// The output driver installs one that pumps the progress dialog; null asks nothing.
extern int (*g_dxf_poll)();
inline constexpr int kDxfRecordsPerPoll = 4096;
// Counts one record in count; every kDxfRecordsPerPoll-th asks g_dxf_poll.
// True when the run is cancelled.
[[nodiscard]] inline bool DxfCancelled(int& count) {
    if (++count < kDxfRecordsPerPoll) return false;
    count = 0;
    return g_dxf_poll && g_dxf_poll() != 0;
}

// ---- Helpers shared by the record handlers ---------------------------------
// In place: every CR dropped, a CR put before every LF; the result with its NUL
// must fit in 512 bytes (a longer one is cut there).
void DxfToCrlf(char* text);
// 1 when |a - b| is below the output resolution.
[[nodiscard]] int DxfNear(double a, double b);
// In place: every character that is no letter or digit of the ANSI code page
// (Windows-1252) and no '_' becomes '_'.
void DxfFixName(char* name);
// Reads up to and including the next NUL: 0, or 2 at the end of the file.
[[nodiscard]] int DxfSkipString(BFILE* records);
// At most n - 1 bytes of a string into buf (n >= 2): its length when the NUL
// was among them; n when it was cut (the rest stays unread); -1 at the end.
[[nodiscard]] int DxfReadString(char* buf, int n, BFILE* records);
