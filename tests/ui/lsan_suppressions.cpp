// GTK, GLib and the X libraries keep caches and singletons for the life of the process, which the
// leak checker reports at exit; only leaks from inside those libraries are let through.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libX11.so\n"
         "leak:libxkbcommon.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libgdk_pixbuf-2.0.so\n"
         "leak:librsvg-2.so\n"
         "leak:libatk\n"
         "leak:libdbus-1.so\n";
}
