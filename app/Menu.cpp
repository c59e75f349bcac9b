/*
 * Builds and walks the in-game menu tree. Each node owns its children through raw pointers that
 * clear deletes, and the static builder cursor `current` follows the most recently constructed
 * submenu so that addItemToCurrent can append to it; a destructor moves the cursor back to the
 * parent. Iterator moves through one level at a time, wrapping at the ends, enters a submenu on
 * select and returns to the parent's entry on up. fillServerMenu pages server entries into a chain
 * of "more servers" submenus, each labelled by serverLabel.
 */
#include "app/Menu.h"

#include <cstdio>
#include <stdexcept>

Menu* Menu::current = nullptr;

Menu::Menu(std::string label_, std::string command_, Menu* parent_, bool leaf_)
    : label(std::move(label_)), command(std::move(command_)), parent(parent_), leaf(leaf_) {
  // Only submenus move the cursor, so the items that follow an addSubmenu call land in the new
  // submenu.
  if (!leaf) current = this;
}

Menu::~Menu() {
  clear();
  // The builder cursor never points at a freed node: it falls back to the
  // parent, or to nothing when a root goes.
  if (current == this) current = parent;
}

void Menu::addItem(const std::string& label_, const std::string& command_) {
  children.push_back(new Menu(label_, command_, this, true));
}

void Menu::addItemToCurrent(const std::string& label_, const std::string& command_) {
  // Precondition: current is non-null. It is null until a submenu exists, and again after a root
  // is destroyed.
  current->addItem(label_, command_);
}

Menu* Menu::addSubmenu(const std::string& label_, const std::string& command_) {
  Menu* m = new Menu(label_, command_, this, false);
  children.push_back(m);
  return m;
}

void Menu::clear() {
  // Each destroyed node hands the cursor up, so a cursor inside a destroyed
  // branch ends on this node.
  for (Menu* child : children) delete child;
  children.clear();
}

Menu::Iterator::Iterator(Menu* menu_, size_t index_) : menu(menu_), index(index_) {
  if (!menu) throw std::runtime_error("Menu::Iterator constructor: menu is null");
  // A menu with no children can't get an iterator.
  if (index >= menu->children.size()) throw std::runtime_error("Menu::Iterator constructor: invalid index");
}

void Menu::Iterator::next() {
  const size_t n = menu->children.size();
  // Wraps around: with 3 children, index 2 goes to 0. An empty menu leaves the index as it is.
  if (n) index = (index + 1) % n;
}

void Menu::Iterator::prev() {
  const size_t n = menu->children.size();
  // Adding n before subtracting keeps the unsigned value from going below zero: index 0 with n=3
  // gives (3+0-1)%3 = 2.
  if (n) index = (n + index - 1) % n;
}

void Menu::Iterator::select(std::string& out) {
  if (index >= menu->children.size()) return;
  Menu* entry = menu->children[index];
  out = entry->command;
  // The command is written for submenus too, so a caller can act on a submenu's command, such as
  // kServersCommand, after entering it.
  if (!entry->leaf) {
    menu = entry;
    index = 0;
  }
}

void Menu::Iterator::up() {
  if (!menu->parent) return;
  Menu* left = menu;
  menu = menu->parent;
  // If the menu just left is not among the parent's children, the highlight falls back to the
  // first entry.
  index = 0;
  for (size_t i = 0; i < menu->children.size(); ++i) {
    if (menu->children[i] == left) {
      index = i;
      break;
    }
  }
}

const std::string& Menu::Iterator::label(size_t i) const { return menu->children.at(i)->label; }

namespace {

// Base-10 value of the leading digits (with an optional sign); anything else is 0.
int leadingInt(const Parameters& p, const char* key) {
  const std::string& s = p.get(key);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Example: "99999999999" stops at 2147483648. Negated, that is exactly INT_MIN; if positive,
    // it is cut to INT_MAX below.
    if (v > 2147483647LL) v = 2147483648LL;  // saturate, never overflow
  }
  if (neg) v = -v;
  if (v > 2147483647LL) v = 2147483647LL;
  return static_cast<int>(v);
}

}  // namespace

std::string serverLabel(const Parameters& server) {
  char buf[256];
  // Cut to 10 characters so that "%10s" gives a fixed-width, right-aligned column.
  const std::string name = server.get("name").substr(0, 10);
  std::snprintf(buf, sizeof buf, "%10s%3dms %7s %d/%d %-22s", name.c_str(), leadingInt(server, "ping"),
                server.get("map").c_str(), leadingInt(server, "players"), leadingInt(server, "maxplayers"),
                server.get("hostname").c_str());
  return buf;
}

void fillServerMenu(Menu& menu, const std::vector<Parameters>& servers) {
  menu.clear();
  menu.addItem("localhost", "connect localhost");
  Menu* page = &menu;
  size_t onPage = 0;
  for (size_t i = 0; i < servers.size(); ++i) {
    // The first page also holds "localhost", so it shows 10 entries: localhost, eight servers and
    // "more servers". A new page is made only when another server remains.
    if (onPage == 8) {
      page = page->addSubmenu("more servers", "");
      onPage = 0;
    }
    page->addItem(serverLabel(servers[i]), "connect " + servers[i].get("hostname"));
    ++onPage;
  }
  // addSubmenu moved the cursor to the last page; this puts it back on the refilled menu.
  Menu::current = &menu;
}

std::string makeSetPrompt(const std::string& v) {
  // Through msgmode, the chat prompt opens prefilled with "set v ".
  return "echo Change setting '" + v + "' to? (current value: $" + v + "); msgmode set " + v;
}
