// LeakSanitizer: libx265 keeps a few process-wide buffers of its encoder for good; they are not ours.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}
