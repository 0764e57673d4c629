// The run's option values and paths, as the command line set them.
#pragma once
#include <string>

struct OptionState {
    std::string job_path;             // -f
    std::string apt_path;             // -cfg:, extension forced to ".apt"
    std::string out_path;             // -out:
    std::string stream_path;          // -out:, bare name with ".wmk"
    std::string clip_path;            // -clip:
    double scale = 1.0;               // -s:
    double rotation_deg = 0.0;        // -r:, in (-180, 180]
    int debug_level = 0;              // -dbg, -dbgx
    int keep_stream = 0;              // -dbgx
    int batch = 0;                    // -batch
    int scan_mode = 0;                // -scan
    int we_flag = 0;                  // -we
    int r14_flag = 0;                 // -r14
    std::string cir_option;           // the whole argument beginning with -cir
    std::string tcpinfo;              // -tcpinfo:
    std::string stop_file;            // -stopfile:
    std::string stderr_path;          // "-stderr" file (pre-scan)
    std::string cumulative_log_path;  // "-log:" (pre-scan)
    int chop_polygons = 0;            // "-chop" (pre-scan)
    std::string option_error_text;    // argument shown with an option or job-file error
};

// Reset between runs (tests) by assignment: g_options = {};
extern OptionState g_options;

inline std::string& g_job_path = g_options.job_path;
inline std::string& g_apt_path = g_options.apt_path;
inline std::string& g_out_path = g_options.out_path;
inline std::string& g_stream_path = g_options.stream_path;
inline std::string& g_clip_path = g_options.clip_path;
inline double& g_scale = g_options.scale;
inline double& g_rotation_deg = g_options.rotation_deg;
inline int& g_debug_level = g_options.debug_level;
inline int& g_keep_stream = g_options.keep_stream;
inline int& g_batch = g_options.batch;
inline int& g_scan_mode = g_options.scan_mode;
inline int& g_we_flag = g_options.we_flag;
inline int& g_r14_flag = g_options.r14_flag;
inline std::string& g_cir_option = g_options.cir_option;
inline std::string& g_tcpinfo = g_options.tcpinfo;
inline std::string& g_stop_file = g_options.stop_file;
inline std::string& g_stderr_path = g_options.stderr_path;
inline std::string& g_cumulative_log_path = g_options.cumulative_log_path;
inline int& g_chop_polygons = g_options.chop_polygons;
inline std::string& g_option_error_text = g_options.option_error_text;
