#pragma once

namespace vendrix::desk {
class TDesk;
}

namespace vendrix::app {

class TMainForm;

// Connects the shopper's desk to the main window:
// - the window's own search tells the desk when it runs (no background check
//   then), and each page shown has its observations recorded;
// - 打开关注 (Ctrl+Shift+O), 保存此搜索 (Ctrl+D), 导出当前结果 (Ctrl+E) and
//   分析行情 (Ctrl+Shift+M: a sweep of the search shown, in the market view),
//   as keys anywhere in the window and in the logo's menu;
// - 不看此卖家 and 关注此宝贝 / 取消关注 in the menu of an item's link; a watch
//   or a save is confirmed by a short line above the status line;
// - a saved search run from the desk goes through the window's session, as
//   going back in history does;
// - the desk opens item links as the page does, "提示" over the desk window
//   when no browser opened one;
// - what the desk has to say in answer to one of these goes into a message
//   box; what it says on its own (a background check's trouble, no
//   notification service) waits in the desk window.
// `desk` outlives nothing of `form`'s: make it a child of the form.
void WireDesk(TMainForm& form, desk::TDesk& desk);

} // namespace vendrix::app
