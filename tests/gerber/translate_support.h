// Shared fixture of the translation tests: a fresh working directory, a job run
// the way the driver runs it, and the stream read back record by record.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gerber/apertures.h"
#include "gerber/blocks.h"
#include "gerber/codes.h"
#include "gerber/interp.h"
#include "gerber/polygons.h"
#include "gerber/translate.h"
#include "platform/msgbox.h"
#include "shell/clipfile.h"
#include "shell/jobfile.h"
#include "shell/options.h"
#include "shell/progress.h"
#include "shell/runlog.h"
#include "shell/runstate.h"
#include "shell/services/numfmt.h"
#include "stream/reader.h"
#include "stream/writer.h"

namespace trtest {

struct Rec {
    int type = 0;
    std::vector<int32_t> ints;  // data types 2 and 3
    std::vector<double> reals;  // data type 5
    std::string text;           // data type 6
};

inline std::vector<Rec> read_stream(const std::string& path) {
    std::vector<Rec> out;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    if (StreamAllocReadBuffers() != 0) {
        close(fd);
        return out;
    }
    StreamAttachReader(fd);
    for (;;) {
        int t = StreamReadRecord();
        if (t < 0) break;
        Rec r;
        r.type = t;
        if (g_stream_datatype == 2)
            r.ints.assign(g_stream_int16, g_stream_int16 + g_stream_count);
        else if (g_stream_datatype == 3)
            r.ints.assign(g_stream_int32, g_stream_int32 + g_stream_count);
        else if (g_stream_datatype == 5)
            r.reals.assign(g_stream_reals, g_stream_reals + g_stream_count);
        else if (g_stream_datatype == 6 && g_stream_string)
            r.text = g_stream_string;
        out.push_back(std::move(r));
        if (t == 0x04) break;  // ENDLIB
    }
    StreamFreeReadBuffers();
    close(fd);
    return out;
}

// One element or parameter of the stream, its member records gathered.
struct Elem {
    int type = 0;                 // opening record type
    std::string name;             // STRING of a parameter, SNAME of a reference, STRNAME
    std::vector<int32_t> xy;      // every XY record, joined
    std::vector<int32_t> ints;    // other integer members in order (LAYER, DATATYPE, ...)
    std::vector<double> reals;    // ANGLE and MAG values in order
    int layer = -1, pathtype = -1, width = -1, prop = 0;
    int xy_records = 0;
    std::string value;            // USTRING
};

inline Elem mark(int type) {
    Elem e;
    e.type = type;
    return e;
}

// Parameters (0x84), elements and structure marks in file order; a
// structure begin is {type 5, name}, its end {type 7}.
inline std::vector<Elem> elements(const std::vector<Rec>& recs) {
    std::vector<Elem> out;
    Elem cur;
    bool open = false, in_param = false, in_composite = false;
    for (const Rec& r : recs) {
        switch (r.type) {
        case 0x84:
            if (!in_param) {
                cur = Elem{};
                cur.type = 0x84;
                in_param = true;
            } else {
                out.push_back(cur);
                in_param = false;
            }
            break;
        case 0x05: out.push_back(mark(5)); break;
        case 0x06: if (!out.empty()) out.back().name = r.text; break;
        case 0x07: out.push_back(mark(7)); break;
        case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x80: case 0x81: case 0x8A: case 0x90:
            cur = Elem{};
            cur.type = r.type;
            open = true;
            break;
        case 0x85:
            if (!in_composite) {
                cur = Elem{};
                cur.type = 0x85;
                open = in_composite = true;
            } else {
                out.push_back(mark(0x86));  // the closing mark
                in_composite = false;
            }
            break;
        case 0x11:
            if (open) out.push_back(cur);
            open = false;
            break;
        case 0x0D: cur.layer = r.ints.empty() ? -1 : r.ints[0]; break;
        case 0x21: cur.pathtype = r.ints.empty() ? -1 : r.ints[0]; break;
        case 0x0F: cur.width = r.ints.empty() ? -1 : r.ints[0]; break;
        case 0x10: cur.xy.insert(cur.xy.end(), r.ints.begin(), r.ints.end()); ++cur.xy_records; break;
        case 0x12: cur.name = r.text; break;
        case 0x19: cur.name = r.text; break;
        case 0x1E: cur.value = r.text; break;
        case 0x1B: case 0x1C: cur.reals.insert(cur.reals.end(), r.reals.begin(), r.reals.end()); break;
        case 0x2B:
            if (!in_param) cur.prop = r.ints.empty() ? 0 : r.ints[0];
            else cur.ints.push_back(r.ints.empty() ? 0 : r.ints[0]);
            break;
        case 0x2C:
            if (open && cur.type == 0x85) {
                out.push_back(cur);
                open = false;
            }
            break;
        default:
            cur.ints.insert(cur.ints.end(), r.ints.begin(), r.ints.end());
            break;
        }
    }
    return out;
}

inline std::vector<Elem> of_type(const std::vector<Elem>& all, int type) {
    std::vector<Elem> out;
    for (const Elem& e : all)
        if (e.type == type) out.push_back(e);
    return out;
}

// The value of the first parameter of that name after index from, or nullptr.
inline const Elem* param(const std::vector<Elem>& all, const std::string& name, std::size_t from = 0) {
    for (std::size_t i = from; i < all.size(); ++i)
        if (all[i].type == 0x84 && all[i].name == name) return &all[i];
    return nullptr;
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline constexpr const char* kInchApt = "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nABSOLUTE on\n"
                                        "D10 0.010000 d Round\nD11 0.020000 d Round\n";

class TranslateTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        char tmpl[] = "/tmp/vantrel-trans-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
        reset();
        platform::set_message_recorder([this](const std::string& title, const std::string& text, platform::MsgIcon) {
            boxes_.push_back(title + ": " + text);
        });
    }
    void TearDown() override {
        platform::set_message_recorder({});
        (void)StreamCloseAll();
        reset();
        std::filesystem::current_path(old_cwd_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    static void reset() {
        free_input_list();
        g_job = {};
        g_clip = {};
        g_progress = {};
        g_options = {};
        g_runlog = {};
        g_driver = {};
        FreeCustomQueue();
        g_interp = {};
        g_translate = {};
        FreeCutPieces();
        ResetParamChanges();
        g_param_changes = {};
        InitGerberReader();
        (void)InitApertureTable();
        g_flash_blocks = 1;
    }
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Runs the entries and the closing passes as the driver does; the first failure.
    int run(const std::string& apt, const std::vector<std::string>& gerbers) {
        write("job.apt", apt);
        for (std::size_t i = 0; i < gerbers.size(); ++i) {
            const std::string name = i < names_.size() ? names_[i] : "f" + std::to_string(i) + ".gbr";
            write(name, gerbers[i]);
            if (add_input_file(name) != 0) return -100;
        }
        return run_entries();
    }
    // The input list is already built.
    int run_entries() {
        if (number_input_files() != 0) return -101;
        std::size_t n = 0;
        for (InputEntry* e = g_input_list; e && n < layer_texts_.size(); e = e->next) e->layer_text = layer_texts_[n++];
        if (g_stream_path.empty()) g_stream_path = "out.wmk";
        g_apt_scale = g_scale;
        g_apt_job_dir = ".";
        if (ReadApertureFile("job.apt") != 0) return -102;
        std::string error;
        g_layer_index = 0;
        for (InputEntry* e = g_input_list; e; e = e->next) {
            g_current_gerber = e->path;
            g_entry_offset = e->start_offset;
            g_next_entry_offset = e->next ? e->next->start_offset : 0;
            int v = TranslateGerberFile(g_stream_path, g_current_gerber, e->layer_text, error);
            if (v != 0) return v;
            ++g_layer_index;
        }
        for (int pass : {kPassLimits, kPassPerEntry, kPassFinish}) {
            g_layer_index = pass;
            int v = TranslateGerberFile(g_stream_path, g_current_gerber, "", error);
            if (v != 0) return v;
        }
        return 0;
    }
    std::vector<Elem> stream() const { return elements(read_stream("out.wmk")); }
    static bool temp_files_left() {
        for (const auto& e : std::filesystem::directory_iterator("."))
            if (e.path().filename().string().rfind("!", 0) == 0) return true;
        return false;
    }

    std::filesystem::path old_cwd_;
    std::filesystem::path dir_;
    std::vector<std::string> boxes_;
    std::vector<std::string> names_;        // file names of the run's Gerber files (default f0.gbr, ...)
    std::vector<std::string> layer_texts_;  // layer texts in place of the entries' numbers
};

}  // namespace trtest
