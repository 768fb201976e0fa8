// GLib, GIO, fontconfig, cairo and the rest of GTK's stack are not built with ThreadSanitizer:
// their own worker threads (fontconfig's start-up, GIO's file enumeration) order their work with
// futex-based locks that the checker cannot see, so it reports races and lock orders between
// those threads inside those libraries. Only reports that pass through them are let through; the
// library's own threads (message queues, the tray's bus, the service's choice) stay checked.
extern "C" const char *__tsan_default_suppressions() {
  return "race:libglib-2.0.so\n"
         "race:libgio-2.0.so\n"
         "race:libgobject-2.0.so\n"
         "race:libfontconfig.so\n"
         "race:libpango\n"
         "race:libcairo.so\n"
         "race:libgtk-3.so\n"
         "race:libgdk-3.so\n"
         "race:libharfbuzz.so\n"
         "race:libgdk_pixbuf-2.0.so\n"
         "deadlock:libcairo.so\n"
         "deadlock:libfontconfig.so\n"
         "deadlock:libglib-2.0.so\n";
}
