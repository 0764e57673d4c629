// The converter's run: arguments, list, each layer, aperture file, job file, commit.
#include "tools/kelbrun/convert.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "services/paths.h"
#include "tools/kelbrun/apertures.h"
#include "tools/kelbrun/args.h"
#include "tools/kelbrun/jobout.h"
#include "tools/kelbrun/layer.h"
#include "tools/kelbrun/listfile.h"
#include "tools/kelbrun/outfile.h"

namespace kelbrun {

namespace {

// Longest data-file path accepted, directory included; a longer one stops the run before any file
// is created for that layer.
constexpr size_t kMaxEnginePath = 259;

constexpr char kUsage[] =
    "usage: kelbrun first_file -apt aperture_file -job job_file -lst list_file"
    " -arcres degrees -arcsag sag -tunit [inch|mm]\n";

// Puts the text on the standard error stream and returns the failure exit code, so a caller can
// report and return in one statement.
int report(const std::string& text)
{
    say(text);
    return kExitFailure;
}

// An explicit -tunit wins, compared without case, so "MM" and "In" count too; otherwise the unit
// that scan_unit finds in the first listed file is used, and inch when that file names none or
// cannot be read.
Unit pick_unit(const Args& args, const std::vector<ListEntry>& entries)
{
    std::string u = args.tunit;
    std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (u == "mm") return Unit::Mm;
    if (u == "inch" || u == "in") return Unit::Inch;
    if (!u.empty()) say("warning: unit '" + args.tunit + "' unknown; the first layer's unit is used");
    Unit unit = Unit::Inch;
    if (scan_unit(entries.front().file, unit) != 0) unit = Unit::Inch;
    return unit;
}

// A failed run must not leave the engine a job file of an earlier run to read.
int fail_run(const Args& args, const std::string& text)
{
    ::unlink(args.job_path.c_str());
    ::unlink(args.apt_path.c_str());
    return report(text);
}

// Every listed image into a data file of its own; 0, or 1 with the reason in error.
int convert_all(const Args& args, const std::vector<ListEntry>& entries, const OutputFormat& fmt,
                std::vector<JobLayer>& layers, std::vector<std::unique_ptr<OutFile>>& outputs, std::string& error)
{
    std::string out_dir;
    // The data files go in the job file's directory; taken starts with the listed files' own
    // names, so no data file name reuses one of them.
    split_path(args.job_path, &out_dir, nullptr);
    std::vector<std::string> taken;
    for (const ListEntry& e : entries) {
        std::string name;
        split_path(e.file, nullptr, &name);
        taken.push_back(name);
    }
    for (const ListEntry& e : entries) {
        // An image ends where the next one listed for its file begins.
        int64_t end = -1;
        // Example: three images of one file at offsets 0, 500 and 1200 end at 500, 1200 and -1; an
        // end of -1 lets convert_layer read to the end of the file.
        for (const ListEntry& o : entries)
            if (o.file == e.file && o.offset > e.offset && (end < 0 || o.offset < end)) end = o.offset;
        JobLayer jl;
        jl.number = e.number;
        jl.name = layer_name_of(e.file);
        // data_name_of adds the new name to taken, so a later layer with the same name gets a
        // numbered one.
        jl.data_file = data_name_of(jl.name, e.number, taken);
        std::string data_path = make_path(out_dir, jl.data_file);
        if (data_path.size() > kMaxEnginePath) {
            error = data_path + ": path longer than " + std::to_string(kMaxEnginePath) + " characters";
            return 1;
        }
        auto out = std::make_unique<OutFile>();
        if (out_create(*out, data_path) != 0) {
            error = data_path + ": cannot be created";
            return 1;
        }
        // convert_layer fills error itself when it fails.
        if (convert_layer(e.file, fmt, *out, error, e.offset, end) != 0) return 1;
        if (out_close(*out) != 0) {
            error = data_path + ": write error";
            return 1;
        }
        // Kept uncommitted until every file is written; the commit loop in run_converter puts each
        // in place.
        outputs.push_back(std::move(out));
        layers.push_back(jl);
    }
    return 0;
}

}  // namespace

int run_converter(int argc, const char* const* argv)
{
    out_catch_signals();
    Args args;
    std::string error;
    if (parse_args(argc, argv, args, error) != 0) {
        report(error);
        std::fputs(kUsage, stderr);
        return kExitFailure;
    }
    std::vector<ListEntry> entries;
    if (read_list(args.list_path, entries, error) != 0) return fail_run(args, error);
    // Layer numbers name the job file's sections, so a number given twice stops the run; each pair
    // of entries is compared once.
    for (size_t i = 0; i < entries.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (entries[i].number == entries[j].number)
                return fail_run(args, args.list_path + ": layer number " + std::to_string(entries[i].number) + " listed twice");

    OutputFormat fmt = format_for(pick_unit(args, entries));
    ApertureSettings settings;
    settings.decimals = fmt.decimals;
    settings.sag = args.arcsag;
    // A resolution of zero or less falls back to 9 degrees for the aperture step.
    settings.step_deg = args.arcres > 0.0 ? args.arcres : 9.0;
    apertures_reset(settings);

    std::vector<JobLayer> layers;
    std::vector<std::unique_ptr<OutFile>> outputs;
    if (convert_all(args, entries, fmt, layers, outputs, error) != 0) return fail_run(args, error);
    if (undefined_clash()) {
        // A layer's undefined D-code was another layer's aperture already: again, with
        // those numbers kept from the start, so that the engine reports the user's own.
        const std::vector<long> codes = undefined_codes();
        // The first pass's outputs and aperture table are dropped and the conversion runs again;
        // warnings are muted because the first pass already gave them.
        layers.clear();
        outputs.clear();
        apertures_reset(settings);
        keep_undefined(codes);
        quiet_warnings(true);
        const int rc = convert_all(args, entries, fmt, layers, outputs, error);
        quiet_warnings(false);
        if (rc != 0) return fail_run(args, error);
    }

    auto apt = std::make_unique<OutFile>();
    if (out_create(*apt, args.apt_path) != 0) return fail_run(args, args.apt_path + ": cannot be created");
    // The OutFile here supplies only temp_path; the engine's aperture-file writer fills that path
    // after the OutFile is closed.
    if (out_close(*apt) != 0 || write_aperture_file(apt->temp_path, fmt, args.arcres, args.arcsag) != 0)
        return fail_run(args, args.apt_path + ": write error");
    auto job = std::make_unique<OutFile>();
    if (out_create(*job, args.job_path) != 0) return fail_run(args, args.job_path + ": cannot be created");
    write_job_file(*job, layers);
    if (out_close(*job) != 0) return fail_run(args, args.job_path + ": write error");
    outputs.push_back(std::move(apt));
    outputs.push_back(std::move(job));

    // The job file goes last: once it is in place, everything it names is.
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (out_commit(*outputs[i]) != 0) {
            // When a commit fails, the files already put in place are removed, so no partial job
            // is left behind.
            for (size_t j = 0; j < i; ++j) ::unlink(outputs[j]->final_path.c_str());
            return fail_run(args, outputs[i]->final_path + ": cannot be put in place");
        }
    }
    return kExitSuccess;
}

}  // namespace kelbrun
