/*
 * Exercises the context's desktop services through injected functions instead of real programs.
 * DesktopStub replaces the OS launcher and connection query for its lifetime, records each
 * argument vector, and restores the previous hooks when destroyed. SetMessageBoxFunc and
 * SetFileDialogFunc supply the answers to message boxes and file dialogs, recording what the
 * context asked for. The cases cover when OpenURL launches, when it shows an error or asks for
 * confirmation, how PromptForFile rewrites the file name and folder, and what dialogs and boxes
 * return when no provider is set.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/Desktop.h"
#include "tests/igraphics/GraphicsFixture.h"

using namespace vantrel::test;

namespace
{
// Replaces the desktop's launcher and connection query for one test.
struct DesktopStub
{
  explicit DesktopStub(bool online)
  {
    // The launcher hook records the argument vector and reports success. The connection hook
    // always returns the fixed online flag.
    previous = vantrel::os::SetDesktopHooks({[this](const std::vector<std::string>& argv) {
                                               launched.push_back(argv);
                                               return true;
                                             },
                                             [online] { return online; }});
  }
  // Restores the saved hooks so the replacement does not leak into later tests.
  ~DesktopStub() { vantrel::os::SetDesktopHooks(previous); }
  vantrel::os::DesktopHooks previous;
  std::vector<std::vector<std::string>> launched;
};

struct Box
{
  std::string text;
  std::string caption;
  EMsgBoxType type = kMB_OK;
};
} // namespace

TEST(IGraphicsServices, OpenURLOpensOnlyWhileOnlineAndReportsFailureOnlyWithAText)
{
  struct Case
  {
    bool online;
    const char* errMsg;
    bool opened;
    size_t boxes;
  };
  // An error box appears only when opening fails and the error text is non-empty; null and "" both
  // show none.
  const Case kCases[] = {
    {true, nullptr, true, 0},
    {false, nullptr, false, 0},
    {false, "", false, 0},
    {false, "Cannot open", false, 1},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "online " << c.online << ", error text " << (c.errMsg ? c.errMsg : "null"));
    GfxFixture f;
    DesktopStub desktop(c.online);
    std::vector<Box> boxes;
    f.graphics->SetMessageBoxFunc([&](const std::string& t, const std::string& cap, EMsgBoxType type) {
      boxes.push_back({t, cap, type});
      return kOK;
    });
    const char* url = "file:///home/u/data/Vantrel3 manual.pdf";
    // The third argument is a confirmation text, null here so no question is asked. The fourth is
    // the error text shown if opening fails.
    EXPECT_EQ(f.graphics->OpenURL(url, "Title", nullptr, c.errMsg), c.opened);
    if (c.opened)
    {
      ASSERT_EQ(desktop.launched.size(), 1u);
      // The URL is passed as a single argument, so the space in the path is not split.
      EXPECT_EQ(desktop.launched[0], (std::vector<std::string>{"xdg-open", url})) << "one argument, no shell";
    }
    else
    {
      EXPECT_TRUE(desktop.launched.empty());
    }
    ASSERT_EQ(boxes.size(), c.boxes);
    if (c.boxes)
    {
      EXPECT_EQ(boxes[0].text, "Cannot open");
      EXPECT_EQ(boxes[0].caption, "Title");
    }
  }
}

TEST(IGraphicsServices, OpenURLWithAConfirmationOpensOnlyOnYes)
{
  for (EMsgBoxResult answer : {kYES, kNO})
  {
    GfxFixture f;
    DesktopStub desktop(true);
    f.graphics->SetMessageBoxFunc([&](const std::string&, const std::string&, EMsgBoxType type) {
      // Any box OpenURL shows here must be a yes/no question.
      EXPECT_EQ(type, kMB_YESNO);
      return answer;
    });
    EXPECT_EQ(f.graphics->OpenURL("https://example.org", "", "Open the page?"), answer == kYES);
    EXPECT_EQ(desktop.launched.size(), answer == kYES ? 1u : 0u);
  }
  GfxFixture f;
  // An empty or null URL fails without launching anything.
  EXPECT_FALSE(f.graphics->OpenURL(""));
  EXPECT_FALSE(f.graphics->OpenURL(nullptr));
}

TEST(IGraphicsServices, PromptForFileReportsThePathAndItsFolder)
{
  struct Case
  {
    const char* what;
    EFileAction action;
    std::string answer;
    std::string fileName;  // after the dialog
    std::string folder;
  };
  // Save appends ".qxs" only when the name has no extension. The folder becomes the chosen path's
  // directory. On cancel the file name is emptied and the folder keeps its starting value.
  const Case kCases[] = {
    {"open", EFileAction::Open, "/home/u/presets/loud.qxs", "/home/u/presets/loud.qxs", "/home/u/presets"},
    {"save adds the extension", EFileAction::Save, "/tmp/x/mine", "/tmp/x/mine.qxs", "/tmp/x"},
    {"save keeps an extension", EFileAction::Save, "/tmp/x/mine.txt", "/tmp/x/mine.txt", "/tmp/x"},
    {"cancelled", EFileAction::Open, "", "", "/start"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    GfxFixture f;
    std::string seenFolder;
    std::string seenExt;
    EFileAction seenAction = EFileAction::Open;
    f.graphics->SetFileDialogFunc([&](EFileAction action, const std::string& folder, const std::string&,
                                      const std::string& ext) {
      seenAction = action;
      seenFolder = folder;
      seenExt = ext;
      return c.answer;
    });
    // The old name "previous" is overwritten even on cancel. The dialog receives only the folder
    // and extension, which are checked below.
    std::string fileName = "previous";
    std::string folder = "/start";
    f.graphics->PromptForFile(fileName, folder, c.action, "qxs");
    EXPECT_EQ(fileName, c.fileName);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(seenFolder, "/start");
    // The extension reaches the dialog as given, without a dot.
    EXPECT_EQ(seenExt, "qxs");
    EXPECT_EQ(seenAction, c.action);
  }
}

TEST(IGraphicsServices, WithoutAProviderOrAWindowDialogsAndBoxesGiveNothing)
{
  GfxFixture f;
  std::string fileName = "x.qxs";
  std::string folder = "/start";
  // The plain fixture has no file-dialog provider, so the name is cleared and the folder is left
  // alone.
  f.graphics->PromptForFile(fileName, folder, EFileAction::Open, "qxs");
  EXPECT_EQ(fileName, "");
  EXPECT_EQ(folder, "/start");
  // With no message-box provider, the result is kNoResult.
  EXPECT_EQ(f.graphics->ShowMessageBox("About", "Vantrel3", kMB_OK), kNoResult);
  std::vector<Box> boxes;
  f.graphics->SetMessageBoxFunc([&](const std::string& t, const std::string& cap, EMsgBoxType type) {
    boxes.push_back({t, cap, type});
    return kOK;
  });
  // Once a provider is set, its answer is returned unchanged.
  EXPECT_EQ(f.graphics->ShowMessageBox("About", "Vantrel3", kMB_OK), kOK);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "About");
}
