// LeakSanitizer: fontconfig keeps its process-wide font cache for good; it is not ours.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
