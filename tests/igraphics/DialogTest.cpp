// The editor's dialogs never block: a dialog program found on PATH runs as a child process
// whose answer arrives on the idle tick; without one the editor draws its own box and chooser.
// Stand-in dialog programs are small shell scripts put on a private PATH.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/igraphics/IModalDialogControl.h"
#include "tests/igraphics/GraphicsFixture.h"
#include "tests/igraphics/StandInDesktop.h"
#include "tests/os/TempDir.h"

using namespace vantrel::test;

namespace
{
// Reads the whole file into a string. A missing or not yet written file gives an empty string, and
// the pid poll in the closing test relies on that.
std::string ReadFile(const std::string& path)
{
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the idle tick until pred holds or five seconds pass.
template <class Pred>
bool TickUntil(IGraphics& g, Pred pred)
{
  // The predicate is tested once more after the loop, so a condition first met on the final tick
  // still counts as success.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!pred() && std::chrono::steady_clock::now() < deadline)
  {
    g.OnIdleTick();
    // The short sleep lets the child process run and lets the clock move toward the deadline, so
    // the loop does not spin hot.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

// The text defaults to empty for keys such as arrows, Return and Backspace that type nothing.
IKeyPress Key(int vk, const char* text = "")
{
  IKeyPress k;
  k.VK = vk;
  k.utf8 = text;
  return k;
}

IMouseMod Left()
{
  IMouseMod m;
  m.L = true;
  return m;
}

// Sends a full left click, down then up, at the centre of r.
void ClickAt(IGraphics& g, const IRECT& r)
{
  g.OnMouseDown(r.MW(), r.MH(), Left());
  g.OnMouseUp(r.MW(), r.MH(), Left());
}
} // namespace

// Each case writes its own scripts, runs one file request, and then checks three things: which
// program ran, the arguments it got, and the single answer handed on.
TEST(EditorDialogs, ADialogProgramAnswersOnTheIdleTickWithoutBlocking)
{
  struct Case
  {
    const char* what;
    const char* zenity;   // script body, or null for no zenity
    const char* kdialog;  // script body, or null for no kdialog
    EFileAction action;
    std::string answer;   // path handed on ("" for a cancel)
    const char* ranArgs;  // which stand-in showed the dialog
  };
  // Exit status 1 counts as a cancel: kdialog is never asked, so "/wrong.qxs" must not appear.
  // Exit status 255 falls through to kdialog. A Save answer gets the extension appended, so
  // "/data/mine" becomes "/data/mine.qxs". Only the final newline is stripped:
  // "/data/ends.qxs\n\n" becomes "/data/ends.qxs\n", and "\r\n" keeps its "\r".
  const Case kCases[] = {
    {"zenity answers a path", "/bin/sleep 0.2; echo /data/loud.qxs", nullptr, EFileAction::Open, "/data/loud.qxs",
     "zenity"},
    {"zenity cancelled", "exit 1", "echo /wrong.qxs", EFileAction::Open, "", "zenity"},
    {"save gets the extension", "echo /data/mine", nullptr, EFileAction::Save, "/data/mine.qxs", "zenity"},
    {"zenity cannot show, kdialog can", "exit 255", "echo /data/k.qxs", EFileAction::Open, "/data/k.qxs",
     "kdialog"},
    {"kdialog alone", nullptr, "echo /data/k2.qxs", EFileAction::Save, "/data/k2.qxs", "kdialog"},
    // A file name may hold line ends: only the one the program adds is removed.
    {"a name with a line end", "printf '/data/two\\nlines.qxs\\n'", nullptr, EFileAction::Open,
     "/data/two\nlines.qxs", "zenity"},
    {"a name ending in a line end", "printf '/data/ends.qxs\\n\\n'", nullptr, EFileAction::Open,
     "/data/ends.qxs\n", "zenity"},
    {"a saved name with a line end", nullptr, "printf '/data/new\\nline\\n'", EFileAction::Save,
     "/data/new\nline.qxs", "kdialog"},
    {"a carriage return stays", "printf '/data/cr\\r\\n'", nullptr, EFileAction::Open, "/data/cr\r", "zenity"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case keeps a script from an earlier case out of the lookup.
    TempDir bin;
    if (c.zenity)
      WriteStandIn(bin, "zenity", c.zenity);
    if (c.kdialog)
      WriteStandIn(bin, "kdialog", c.kdialog);
    // Declared before the fixture, so it outlives the editor that looks programs up through it.
    StandInDesktop desktop(bin.Path());
    GfxFixture f;
    IGraphics& g = *f.graphics;
    int answers = 0;
    // The "unset" value tells a callback that never ran apart from a cancel, which answers "".
    std::string answer = "unset";
    ASSERT_TRUE(g.PromptForFileAsync(c.action, "/data", "qxs", [&](const std::string& p) {
      answer = p;
      ++answers;
    }));
    EXPECT_TRUE(g.DialogIsOpen());
    EXPECT_EQ(answers, 0);  // nothing waits for the user
    // A second request while one is open is ignored.
    EXPECT_FALSE(g.PromptForFileAsync(EFileAction::Open, "/data", "qxs", [&](const std::string&) { ++answers; }));
    // The first case sleeps 0.2 s before answering, so the answer can only arrive after several
    // idle ticks.
    ASSERT_TRUE(TickUntil(g, [&] { return answers > 0; }));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, c.answer);
    EXPECT_FALSE(g.DialogIsOpen());
    // A program handled the request, so the editor's own box must not be open either. The &&
    // guards against a null control.
    EXPECT_FALSE(g.GetModalDialogControl() && g.GetModalDialogControl()->IsOpen());
    // The test expects each argument on its own line in "<name>.args", written by the program that
    // showed the dialog.
    const std::string args = ReadFile(bin / (std::string(c.ranArgs) + ".args"));
    if (std::string(c.ranArgs) == "zenity")
    {
      // The start directory is passed with a trailing slash, and the filter is built from the
      // extension as "*.qxs".
      EXPECT_NE(args.find("--file-selection\n"), std::string::npos) << args;
      EXPECT_NE(args.find("--filename=/data/\n"), std::string::npos) << args;
      EXPECT_NE(args.find("--file-filter=*.qxs\n"), std::string::npos) << args;
      // "--save" appears only for a Save request.
      EXPECT_EQ(args.find("--save") != std::string::npos, c.action == EFileAction::Save) << args;
    }
    else
    {
      const char* verb = c.action == EFileAction::Save ? "--getsavefilename\n" : "--getopenfilename\n";
      // Comparing the whole file pins the exact count and order: verb, start directory, filter,
      // and nothing more.
      EXPECT_EQ(args, std::string(verb) + "/data/\n*.qxs\n");
    }
  }
}

TEST(EditorDialogs, ClosingTheEditorEndsAnOpenDialogProgram)
{
  TempDir bin;
  // A chooser that ignores nothing but takes its time; it starts a grandchild of its own.
  WriteStandIn(bin, "zenity", "/bin/sleep 30 & wait");
  StandInDesktop desktop(bin.Path());
  int answers = 0;
  // -1 until the script has written its pid.
  pid_t pid = -1;
  {
    GfxFixture f;
    ASSERT_TRUE(f.graphics->PromptForFileAsync(EFileAction::Open, "/data", "qxs",
                                               [&](const std::string&) { ++answers; }));
    // Polls until the pid file has content; until then ReadFile returns "".
    ASSERT_TRUE(TickUntil(*f.graphics, [&] { return !ReadFile(bin / "zenity.pid").empty(); }));
    pid = static_cast<pid_t>(std::stoi(ReadFile(bin / "zenity.pid")));
    // Signal 0 sends nothing and only checks that the process exists.
    EXPECT_EQ(::kill(pid, 0), 0);
  }  // the editor closes while the dialog is open
  // Closing the editor must not call the callback, not even with a cancel.
  EXPECT_EQ(answers, 0);
  // Ended and reaped: no such process remains, not even a zombie.
  errno = 0;
  // kill(pid, 0) still succeeds on a zombie, so -1 with ESRCH shows the process was both ended and
  // reaped.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(EditorDialogs, WithoutADialogProgramTheEditorShowsItsOwnChooserAndBox)
{
  // An empty directory as the program path means no dialog program is found, so the editor's own
  // box is used.
  TempDir empty;
  StandInDesktop desktop(empty.Path());
  TempDir data;
  // notes.txt must be filtered out. "A.QXS" checks that the extension is matched regardless of
  // case.
  for (const char* name : {"b.qxs", "A.QXS", "notes.txt", "c.qxs"})
    WriteTextFile(data / name, "x");
  struct Case
  {
    const char* what;
    EFileAction action;
    std::vector<IKeyPress> keys;
    std::string answer;
  };
  // Traces: the first Down selects index 0 and the second selects b.qxs. Return with nothing
  // selected leaves the box open, and Escape then answers "". Typing m, y, x and then Backspace
  // leaves "my", which saves as my.qxs. Three Downs reach c.qxs at index 2.
  const Case kCases[] = {
    {"open by keys", EFileAction::Open, {Key(kVK_DOWN), Key(kVK_DOWN), Key(kVK_RETURN)}, data / "b.qxs"},
    {"open cancelled", EFileAction::Open, {Key(kVK_DOWN), Key(kVK_ESCAPE)}, ""},
    {"open needs a choice", EFileAction::Open, {Key(kVK_RETURN), Key(kVK_ESCAPE)}, ""},
    {"save a typed name",
     EFileAction::Save,
     {Key(kVK_NONE, "m"), Key(kVK_NONE, "y"), Key(kVK_NONE, "x"), Key(kVK_BACK), Key(kVK_RETURN)},
     data / "my.qxs"},
    {"save over a listed file", EFileAction::Save, {Key(kVK_DOWN), Key(kVK_DOWN), Key(kVK_DOWN), Key(kVK_RETURN)},
     data / "c.qxs"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    GfxFixture f;
    IGraphics& g = *f.graphics;
    int answers = 0;
    std::string answer = "unset";
    ASSERT_TRUE(g.PromptForFileAsync(c.action, data.Path(), "qxs", [&](const std::string& p) {
      answer = p;
      ++answers;
    }));
    IModalDialogControl* box = g.GetModalDialogControl();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->IsOpen());
    EXPECT_EQ(box->GetFiles(), (std::vector<std::string>{"A.QXS", "b.qxs", "c.qxs"}));
    for (const IKeyPress& k : c.keys)
      g.OnKeyDown(0.f, 0.f, k);
    // Keys are handled synchronously, so the answer is there without any idle tick.
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, c.answer);
    EXPECT_FALSE(box->IsOpen());
    EXPECT_FALSE(g.DialogIsOpen());
  }

  // The about box: its lines and an OK button that closes it; the box takes every click.
  GfxFixture f;
  IGraphics& g = *f.graphics;
  // The probe covers the whole 624×500 editor, so any click that gets past the box would be
  // recorded.
  auto* probe = new ProbeControl(IRECT(0.f, 0.f, 624.f, 500.f));
  g.AttachControl(probe);
  // The call returns kNoResult at once rather than waiting for OK.
  EXPECT_EQ(g.ShowMessageBox("Manufacturer: Orvalis\nPlugin name: Vantrel3\n", "About", kMB_OK), kNoResult);
  IModalDialogControl* box = g.GetModalDialogControl();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->IsOpen());
  EXPECT_EQ(box->GetCaption(), "About");
  // The text is split at line ends. The trailing newline adds no empty last line.
  EXPECT_EQ(box->GetLines(), (std::vector<std::string>{"Manufacturer: Orvalis", "Plugin name: Vantrel3"}));
  // A union equal to the panel means the OK button lies wholly inside it.
  EXPECT_EQ(box->GetPanelRect().Union(box->GetOKRect()), box->GetPanelRect());
  ClickAt(g, IRECT(2.f, 2.f, 4.f, 4.f));  // outside the box
  EXPECT_TRUE(box->IsOpen());
  EXPECT_TRUE(probe->mEvents.empty());
  // The callback may be null here because the request is refused before it could be used.
  EXPECT_FALSE(g.PromptForFileAsync(EFileAction::Open, data.Path(), "qxs", nullptr));  // one dialog at a time
  ClickAt(g, box->GetOKRect());
  EXPECT_FALSE(box->IsOpen());
  EXPECT_FALSE(g.DialogIsOpen());
}

TEST(EditorDialogs, TheEditorsChooserScrollsALongListToItsEnd)
{
  TempDir empty;
  StandInDesktop desktop(empty.Path());
  TempDir data;
  // 40 files are more than the chooser shows at once, so the last row starts hidden.
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i)
  {
    char name[16];
    // Zero-padded names sort in index order, so row 39 is "p39.qxs".
    std::snprintf(name, sizeof name, "p%02d.qxs", i);
    WriteTextFile(data / name, "x");
  }
  enum class EWay
  {
    Wheel,
    Keys,
    ScrollRow,
  };
  for (const float scale : {0.5f, 3.f})
    for (const EWay way : {EWay::Wheel, EWay::Keys, EWay::ScrollRow})
    {
      SCOPED_TRACE(::testing::Message() << "scale " << scale << " way " << static_cast<int>(way));
      GfxFixture f(scale);
      IGraphics& g = *f.graphics;
      // Mouse-over must be on for hovering the scroll row to register.
      g.EnableMouseOver(true);
      std::string answer;
      ASSERT_TRUE(g.PromptForFileAsync(EFileAction::Open, data.Path(), "qxs",
                                       [&](const std::string& p) { answer = p; }));
      IModalDialogControl& box = *g.GetModalDialogControl();
      ASSERT_EQ(static_cast<int>(box.GetFiles().size()), kFiles);
      EXPECT_TRUE(box.GetRowRect(kFiles - 1).Empty());
      ASSERT_FALSE(box.GetScrollDownRect().Empty());
      EXPECT_EQ(box.GetPanelRect().Union(box.GetScrollDownRect()), box.GetPanelRect());
      // At most 80 steps bounds a scroll that never advances. The loop stops as soon as the last
      // row is visible.
      for (int step = 0; step < 2 * kFiles && box.GetRowRect(kFiles - 1).Empty(); ++step)
      {
        const IRECT down = box.GetScrollDownRect();
        switch (way)
        {
          case EWay::Wheel: g.OnMouseWheel(box.GetPanelRect().MW(), box.GetPanelRect().MH(), IMouseMod(), -1.f); break;
          case EWay::Keys: g.OnKeyDown(0.f, 0.f, Key(kVK_DOWN)); break;
          case EWay::ScrollRow:
            // Hovering the scroll-down row and then one idle tick of the box scrolls it one step.
            g.OnMouseOver(down.MW(), down.MH(), IMouseMod());
            box.OnIdleTick();
            break;
        }
      }
      const IRECT last = box.GetRowRect(kFiles - 1);
      ASSERT_FALSE(last.Empty());
      // The last row must end above the scroll-down row; 0.01 allows for float rounding.
      EXPECT_LE(last.B, box.GetScrollDownRect().T + 0.01f);
      g.DrawAll();
      ClickAt(g, last);
      // Clicking a row only selects it. OK then hands the path on.
      EXPECT_EQ(box.GetSelected(), kFiles - 1);
      ClickAt(g, box.GetOKRect());
      EXPECT_EQ(answer, data / "p39.qxs");
    }
}
