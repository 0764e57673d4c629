// The end-to-end rows: one per behaviour seen from outside the engine.
#include "harness.h"

namespace {

// Message-box text that the no-input rows expect on stderr.
const char* const kNoInputBox = "Error: No Gerber files to translate.";
const char* const kError18Box = "Error: Input gerber file does not exist.";
// The same error as it is written in the log, with its blank lines before it.
const char* const kError18Log = "\n\nerror: Input gerber file does not exist.\n";
const char* const kOneLayerJob = "[General]\nlayers=Top\n[Top]\nlayer=top,board.gbr\n";
// Moves to the origin, then draws two strokes with the default aperture. The complete-run rows
// convert this.
const char* const kGerber = "G04 two draws*\nX0Y0D02*\nX1000Y0D01*\nX1000Y1000D01*\nM02*\n";
// Read as board.apt through -cfg:board. The engine adds the .apt, as the missing-file row shows
// with missing.apt.
const char* const kApertures = "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nABSOLUTE on\nD10 0.010000 d Round\n";


// Arguments past the 31st are joined into it, so an option there is no option.
std::vector<std::string> many_arguments() {
    // The 34 fillers put -out:board.dxf far past the 31st argument. That row therefore finds .log,
    // the name used without an output option, and no board.log.
    std::vector<std::string> a = {"-silent"};
    for (int i = 0; i < 34; ++i) a.push_back("x" + std::to_string(i));
    a.push_back("-out:board.dxf");
    return a;
}

}  // namespace

// The job file, Gerber and aperture file for a run that is expected to succeed with board_options.
std::vector<E2eFile> board_files() {
    return {{"job.ini", kOneLayerJob}, {"board.gbr", kGerber}, {"board.apt", kApertures}};
}

// Extra options go after -out, so each row's additions are the last arguments.
std::vector<std::string> board_options(std::vector<std::string> extra) {
    std::vector<std::string> a = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

const std::vector<E2eCase>& e2e_cases() {
    // The list is built once on the first call and lives until the program ends, so callers may
    // keep the reference. Each row names its files, options, exit status, the files present and
    // absent, and the log and stderr texts. As the rows show, the log takes the stem of -out
    // unless -stderr or -log: names another file. The no-input and scale errors exit with 255, and
    // a missing aperture or Gerber file with 254.
    static const std::vector<E2eCase> cases = {
        {.name = "no_input",
         .options = {"-silent", "-out:board.dxf"},
         .exit_status = 255,
         .present = {"board.log"},
         .absent = {"board.dxf", "board.wmk"},
         .log_file = "board.log",
         .log_texts = {kError18Log},
         .stderr_texts = {kError18Box, kNoInputBox}},
        {.name = "no_input_with_dialog",
         .options = {"-out:board.dxf"},
         .exit_status = 255,
         .log_file = "board.log",
         .log_texts = {kError18Log},
         .stderr_texts = {kNoInputBox}},
        {.name = "missing_job_file",
         .options = {"-silent", "-f", "missing.job", "-cfg:tools", "-out:out/Board.dxf"},
         .exit_status = 255,
         .present = {"Board.log"},
         .absent = {"out"},
         .log_file = "Board.log",
         .log_texts = {"\n\nerror: Input gerber file does not exist, the job file missing.job cannot be read (No such "
                       "file or directory).\n"},
         .stderr_texts = {kNoInputBox}},
        {.name = "no_out_option_names_log_dot_log",
         .options = {"-silent"},
         .exit_status = 255,
         .present = {".log"},
         .log_file = ".log",
         .log_texts = {kError18Log}},
        {.name = "scale_error_with_empty_job_shows_only_no_input",
         .options = {"-silent", "-out:board.dxf", "-s:0"},
         .exit_status = 255,
         .log_file = "board.log",
         .log_texts = {kError18Log},
         .log_absent = {"Invalid scale"},
         .stderr_texts = {kError18Box, kNoInputBox},
         .stderr_absent = {"Invalid scale"}},
        {.name = "stderr_file_is_the_run_log",
         .options = {"-silent", "-stderr", "err.txt", "-out:board.dxf"},
         .exit_status = 255,
         .present = {"err.txt"},
         .absent = {"board.log"},
         .log_file = "err.txt",
         .log_texts = {kError18Log},
         .log_absent = {"No Gerber files"},  // message boxes stay on the terminal
         .stderr_texts = {kError18Box, kNoInputBox}},
        {.name = "cumulative_log_takes_the_run_log",
         .files = {{"cum.log", "earlier run\n"}},
         .options = {"-silent", "-out:board.dxf", "-log:cum.log"},
         .exit_status = 255,
         .present = {"cum.log"},
         .absent = {"board.log"},
         .log_file = "cum.log",
         .log_texts = {"earlier run\n\n\nvantrel Version 6.08 (rcs 1.138) 12/06/2004\n\nCommand line:",
                       " -silent -out:board.dxf -log:cum.log\n\n\n", kError18Log,
                       "\n\n<END_OF_OPERATION>\n\n"}},
        {.name = "cumulative_log_in_missing_directory_keeps_run_log",
         .options = {"-silent", "-out:board.dxf", "-log:{tmp}/no/such/cum.log"},
         .exit_status = 255,
         .present = {"board.log"},
         .log_file = "board.log",
         .log_texts = {kError18Log}},
        {.name = "missing_aperture_file_is_error_19_and_no_success",
         .files = {{"job.ini", kOneLayerJob}, {"board.gbr", "D10*\nM02*\n"}},
         .options = {"-silent", "-f", "job.ini", "-cfg:missing", "-out:board.dxf"},
         .exit_status = 254,
         .absent = {"board.dxf", "board.wmk"},
         .log_file = "board.log",
         .log_texts = {"\n\nerror: Error occurred in opening file, missing.apt.\n"},
         .stderr_texts = {"Error: Error occurred in opening file, missing.apt."}},
        {.name = "scale_error_with_input",
         .files = {{"job.ini", kOneLayerJob}, {"board.gbr", "D10*\nM02*\n"}, {"board.apt", ""}},
         .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf", "-s:0"},
         .exit_status = 255,
         .absent = {"board.dxf", "board.wmk"},
         .log_file = "board.log",
         .log_texts = {"\n\nerror: Invalid scale, 0.\n"},
         .stderr_texts = {"Error: Invalid scale, 0."},
         .stderr_absent = {"No Gerber files"}},
        {.name = "arguments_past_the_31st_are_joined",
         .options = many_arguments(),
         .exit_status = 255,
         .present = {".log"},
         .absent = {"board.log"}},
        {.name = "range_reference_alone_is_refused",
         .files = {{"job.ini", "[General]\nlayers=A\n[A]\nlayer=top,@x:500\n"}},
         .options = {"-silent", "-f", "job.ini", "-out:board.dxf"},
         .exit_status = 255,
         .log_file = "board.log",
         .log_texts = {"\n\nerror: Section A names the image @x:500, but no layer file stands before it in the job "
                       "file job.ini: an image starts inside the file listed before it.\n"},
         .stderr_absent = {"Input gerber file does not exist"}},
        {.name = "complete_run_succeeds_and_removes_the_stream",
         .files = board_files(),
         .options = board_options(),
         .exit_status = 0,
         .present = {"board.dxf", "board.log"},
         .absent = {"board.wmk"},
         .log_file = "board.log",
         .log_absent = {"error:"},
         .stderr_absent = {"Error"}},
        {.name = "dbgx_keeps_the_stream",
         .files = board_files(),
         .options = board_options({"-dbgx"}),
         .exit_status = 0,
         .present = {"board.dxf", "board.wmk", "board._T0"},  // debug runs keep their record files
         .no_temporaries = false},
        {.name = "batch_keeps_the_stream",
         .files = board_files(),
         .options = board_options({"-batch"}),
         .exit_status = 0,
         .present = {"board.dxf", "board.wmk"}},
        {.name = "scan_makes_no_dxf_and_keeps_the_stream",
         .files = board_files(),
         .options = board_options({"-scan"}),
         .exit_status = 0,
         .present = {"board.wmk", "gbrscan.scn"},
         .absent = {"board.dxf"}},
        {.name = "failed_dxf_stage_is_255_and_removes_the_stream",
         .files = board_files(),
         .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:no/such/dir/board.dxf"},
         .exit_status = 255,
         .absent = {"board.wmk", "no"},
         .stderr_texts = {"Error: Error occurred when generating DXF output (13)."}},
        {.name = "complete_run_into_the_cumulative_log",
         .files = board_files(),
         .options = board_options({"-log:cum.log"}),
         .exit_status = 0,
         .present = {"board.dxf", "cum.log"},
         .absent = {"board.log"},
         .log_file = "cum.log",
         .log_texts = {"-cfg:board -out:board.dxf -log:cum.log\n\n\n\n\n<END_OF_OPERATION>\n\n"}},
        {.name = "missing_gerber_file_stops_the_run_with_254",
         .files = {{"job.ini", "[General]\nlayers=Top,Bot\n[Top]\nlayer=top,board.gbr\n[Bot]\nlayer=bot,gone.gbr\n"},
                   {"board.gbr", kGerber},
                   {"board.apt", kApertures}},
         .options = board_options(),
         .exit_status = 254,
         .absent = {"board.dxf"},
         .stderr_texts = {"gone.gbr"}},
        {.name = "stop_file_only_after_cancel",
         .options = {"-silent", "-out:board.dxf", "-stopfile:stop.flag"},
         .exit_status = 255,
         .absent = {"stop.flag"}},
    };
    return cases;
}
