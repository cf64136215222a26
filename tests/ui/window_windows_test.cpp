// The window on the system's own controls, where it differs from the Linux window: its face
// and the keys of the system's text box.

#include "ui/Unit1.h"
#include "toolkit/src/win32/native.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using toolkit_detail::WindowOf;

namespace {

/// The width of the control's text in the control's own font.
int TextWidth(HWND control) {
    const std::string text = toolkit_detail::WindowText(control);
    HDC dc = GetDC(control);
    const auto font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return size.cx;
}

int ClientWidth(HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    return client.right - client.left;
}

/// Sets or releases Ctrl in the thread's keyboard state, which the controls read.
void HoldControl(bool held) {
    BYTE keys[256]{};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = keys[VK_LCONTROL] = held ? 0x80 : 0;
    SetKeyboardState(keys);
}

class WindowsWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Application.Initialize();
        Application.SetTitle("Nolvar 1.5");
    }
    static void TearDownTestSuite() { Application.Shutdown(); }
    void SetUp() override { Application.CreateForm(Form1); }
    void TearDown() override {
        HoldControl(false);
        Application.DestroyForms();
    }
};

// The label sat a few pixels short of its caption in this face, so the system wrapped "disk"
// onto a line below its height: it read "System".
TEST_F(WindowsWindowTest, TheLabelsCaptionFitsItsControlInTheWindowsFace) {
    HWND label = WindowOf(Form1->Label1);
    ASSERT_NE(SendMessageA(label, WM_GETFONT, 0, 0), 0) << "the label has the system's font";
    EXPECT_EQ(toolkit_detail::WindowText(label), "System disk");
    EXPECT_GT(TextWidth(label), 0);
    EXPECT_LE(TextWidth(label), ClientWidth(label));
    RECT bounds{};
    GetWindowRect(label, &bounds);
    POINT corner{bounds.right, bounds.top};
    ScreenToClient(WindowOf(*Form1), &corner);
    RECT edit{};
    GetWindowRect(WindowOf(Form1->Edit1), &edit);
    POINT editCorner{edit.left, edit.top};
    ScreenToClient(WindowOf(*Form1), &editCorner);
    EXPECT_LE(corner.x, editCorner.x) << "the label reaches under the folder box";
}

TEST_F(WindowsWindowTest, TheFolderBoxStartsAtTheSystemDiskAndCtrlASelectsItAll) {
    HWND edit = WindowOf(Form1->Edit1);
    EXPECT_EQ(Form1->Edit1.Text(), "C:\\");
    SendMessageA(edit, EM_SETSEL, 3, 3); // the caret at the end, as after a click there

    HoldControl(true);
    SendMessageA(edit, WM_KEYDOWN, 'A', 0);
    SendMessageA(edit, WM_CHAR, 1, 0); // the character Ctrl+A makes: it types nothing
    HoldControl(false);

    DWORD start = 0, end = 0;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 3u);
    // What is typed next replaces the default instead of being appended to it.
    SendMessageA(edit, WM_CHAR, 'D', 0);
    EXPECT_EQ(Form1->Edit1.Text(), "D");
}

} // namespace
