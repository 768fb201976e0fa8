#!/usr/bin/env bash
# hostkit ui and hostkit xml: the headless answers, the report's exact bytes, and the tour's
# dialog on a private X server (a screenshot kept as artifacts/tour_dialog.png).
set -u
tool="$1"
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
xpid=""
tour=""
cleanup() {
  [ -n "$tour" ] && kill "$tour" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# --- without a display ---
export HOSTKIT_UI_BACKEND=headless
unset DISPLAY WAYLAND_DISPLAY

out=$("$tool" ui msgbox "磁盘已满" --kind 1 2>"$work/err"); rc=$?
[ "$out" = 0 ] && [ $rc -eq 1 ] || fail "a box that cannot be shown answers 0 (got '$out', exit $rc)"
[ "$(cat "$work/err")" = "系统提示: 磁盘已满" ] || fail "the box's text goes to stderr: $(cat "$work/err")"
out=$("$tool" ui msgbox hi --caption Note --kind 7 2>"$work/err"); rc=$?
[ "$out" = 7 ] && [ $rc -eq 0 ] && [ ! -s "$work/err" ] || fail "kind 7 shows nothing and answers 7"
for op in open-file save-file folder; do
  out=$("$tool" ui "$op" --folder /tmp 2>/dev/null); rc=$?
  [ "$out" = NULL ] && [ $rc -eq 1 ] || fail "$op without a display answers NULL"
done
"$tool" ui clipboard set "text" || fail "clipboard set"
[ "$("$tool" ui clipboard get)" = "" ] || fail "the in-process clipboard starts empty in a new process"
"$tool" ui msgbox >/dev/null 2>&1; [ $? -eq 2 ] || fail "msgbox without text is a usage error"
"$tool" ui msgbox x --kind many >/dev/null 2>&1; [ $? -eq 2 ] || fail "a kind that is not a number is a usage error"
"$tool" ui clipboard put x >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown clipboard operation"

# The tour's UI step without a display: the models, the clipboard and the report, and why no
# dialog is shown.
"$tool" tour >"$work/tour.out" 2>&1 || fail "tour without a display: $(tail -20 "$work/tour.out")"
grep -q "UI service: headless" "$work/tour.out" || fail "the headless tour names its UI service"
grep -qF "(no dialog: the setting ui_backend is \"headless\";" "$work/tour.out" || fail "the headless tour says why no dialog"
grep -qF "<Detail>console &lt;tty1&gt;</Detail>" "$work/tour.out" || fail "the headless tour writes the report"
grep -q "0 failed" "$work/tour.out" || fail "tour steps failed without a display: $(grep -i fail "$work/tour.out")"

# --- the XML report ---
printf '09:14\toperator\tlogin\tconsole <tty1>\r\n\n09:20\t管理员\texport & save\n' >"$work/rows.tsv"
"$tool" xml report "$work/out.xml" Time User Event Detail <"$work/rows.tsv" >/dev/null || fail "xml report"
printf '<?xml version="1.0" encoding="utf-8"?>\r\n<LogInfoTable>\r\n<LogInfo>\r\n<Time>09:14</Time>\r\n<User>operator</User>\r\n<Event>login</Event>\r\n<Detail>console &lt;tty1&gt;</Detail>\r\n</LogInfo>\r\n<LogInfo>\r\n<Time>09:20</Time>\r\n<User>管理员</User>\r\n<Event>export &amp; save</Event>\r\n<Detail/>\r\n</LogInfo>\r\n</LogInfoTable>\r\n' >"$work/want.xml"
cmp -s "$work/out.xml" "$work/want.xml" || fail "report bytes: $(od -c "$work/out.xml" | head -20)"
xmllint --noout "$work/out.xml" || fail "the report is not well-formed XML"
[ "$(xmllint --xpath 'count(/LogInfoTable/LogInfo)' "$work/out.xml")" = 2 ] || fail "two LogInfo elements"
"$tool" xml report "$work/empty.xml" A B C D </dev/null >/dev/null || fail "empty report"
[ "$(cat "$work/empty.xml")" = "$(printf '<?xml version="1.0" encoding="utf-8"?>\r\n<LogInfoTable/>\r')" ] || fail "empty report bytes"
printf 'a\tb\tc\td\te\n' | "$tool" xml report "$work/wide.xml" A B C D >/dev/null 2>&1; [ $? -eq 1 ] || fail "five fields"
printf 'a\n' | "$tool" xml report "$work/bad.xml" A "B C" C D >/dev/null 2>&1; [ $? -eq 1 ] || fail "a bad element name"
[ ! -e "$work/bad.xml" ] || fail "a failed report leaves no file"
"$tool" xml report "$work/x.xml" A B </dev/null >/dev/null 2>&1; [ $? -eq 2 ] || fail "two names are a usage error"

# --- the tour's dialog on a private X server ---
command -v Xvfb >/dev/null && command -v xwd >/dev/null || fail "Xvfb and xwd are needed (scripts/packages/ui.txt)"
exec {xfd}< <(exec Xvfb -displayfd 1 -nolisten tcp -screen 0 800x600x24 2>/dev/null)
xpid=$!
read -r -t 20 -u "$xfd" number || fail "Xvfb did not start"
export DISPLAY=":$number" HOSTKIT_UI_BACKEND=gtk GDK_GL=disable NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
export LSAN_OPTIONS="suppressions=$here/gtk_lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# The ui commands as a user runs them with a display: the real box or chooser comes up and is
# answered at the keyboard (Return: the default button; Escape: cancel).
answer() {  # answer WINDOW-NAME KEY -- COMMAND...: runs COMMAND, answers its window, prints its output
  local name="$1" key="$2"
  shift 3
  "$@" >"$work/answer.out" 2>"$work/answer.err" &
  local pid=$!
  /usr/bin/python3 "$here/x_press_keys.py" "$name" "$key" || { kill "$pid" 2>/dev/null; wait "$pid"; return 99; }
  wait "$pid"
  local rc=$?
  cat "$work/answer.out"
  return $rc
}
out=$(answer "Delete row" Return -- "$tool" ui msgbox "Delete the row?" --caption "Delete row" --kind 1); rc=$?
[ "$out" = 7 ] && [ $rc -eq 0 ] || fail "kind 1's default is No (got '$out', exit $rc): $(cat "$work/answer.err")"
out=$(answer "Keep row" Return -- "$tool" ui msgbox "Keep the row?" --caption "Keep row" --kind 3); rc=$?
[ "$out" = 6 ] && [ $rc -eq 0 ] || fail "kind 3's default is Yes (got '$out', exit $rc)"
out=$(answer "Warn" Escape -- "$tool" ui msgbox "Retry?" --caption "Warn" --kind 2); rc=$?
[ "$out" = 2 ] && [ $rc -eq 0 ] || fail "Escape on Yes/No/Cancel answers Cancel (got '$out', exit $rc)"
mkdir -p "$work/pick/inner"
out=$(answer "Save report" Return -- "$tool" ui save-file --title "Save report" --folder "$work/pick" --name "report.xml"); rc=$?
[ "$out" = "$work/pick/report.xml" ] && [ $rc -eq 0 ] || fail "save-file answers the typed name in its folder (got '$out', exit $rc)"
out=$(answer "Open report" Escape -- "$tool" ui open-file --title "Open report" --folder "$work/pick"); rc=$?
[ "$out" = NULL ] && [ $rc -eq 1 ] || fail "a cancelled open-file answers NULL (got '$out', exit $rc)"
out=$(answer "请选择目录" Return -- "$tool" ui folder --folder "$work/pick/inner/"); rc=$?
[ "$out" = "$work/pick/inner/" ] && [ $rc -eq 0 ] || fail "folder answers the folder it opened at, with one / (got '$out', exit $rc)"
# The clipboard as other programs see it: text set by one command is pasted by the next one, and
# new text replaces it (the process that served the old text then ends).
"$tool" ui clipboard set "剪贴板 one" || fail "clipboard set with a display"
[ "$("$tool" ui clipboard get)" = "剪贴板 one" ] || fail "text set by one command is read by another"
"$tool" ui clipboard set "two" || fail "clipboard set again"
[ "$("$tool" ui clipboard get)" = "two" ] || fail "new text replaces the old"

HOSTKIT_TOUR_DIALOG_MS=60000 "$tool" tour >"$work/tour.out" 2>&1 &
tour=$!
colours=0
# The tour runs every earlier step first; on a loaded machine that can take a while. Bounded by
# time, not by a count of tries, and ended early when the tour itself has ended.
deadline=$((SECONDS + 120))
while [ $SECONDS -lt $deadline ] && kill -0 "$tour" 2>/dev/null; do
  if xwd -display "$DISPLAY" -name "hostkit tour" -silent -out "$work/shot.xwd" 2>/dev/null; then
    mkdir -p artifacts
    colours=$(/usr/bin/python3 "$here/xwd_to_png.py" "$work/shot.xwd" artifacts/tour_dialog.png) || colours=0
    [ "$colours" -gt 8 ] && break
  fi
  sleep 0.1
done
kill "$tour" 2>/dev/null
wait "$tour" 2>/dev/null
tour=""
[ "$colours" -gt 8 ] || fail "the tour's dialog was not drawn ($colours colours); tour said: $(tail -5 "$work/tour.out")"

HOSTKIT_TOUR_DIALOG_MS=200 "$tool" tour >"$work/tour.out" 2>&1 || fail "tour with a display: $(tail -20 "$work/tour.out")"
grep -q "UI service: gtk" "$work/tour.out" || fail "the tour uses GTK with a display"
grep -q 'a dialog "hostkit tour"' "$work/tour.out" || fail "the tour shows its dialog"
grep -q "0 failed" "$work/tour.out" || fail "tour steps failed"
echo ok
