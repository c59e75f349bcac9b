#pragma once
// The in-game menu: a tree whose leaves are console lines. Built once at
// start-up; only the server-list page is refilled later.

#include <cstddef>
#include <string>
#include <vector>

#include "core/Parameters.h"

class Menu {
 public:
  Menu(std::string label, std::string command, Menu* parent, bool leaf);
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  void addItem(const std::string& label, const std::string& command);
  static void addItemToCurrent(const std::string& label, const std::string& command);
  Menu* addSubmenu(const std::string& label, const std::string& command);
  void clear();

  // The menu cursor of the user interface.
  class Iterator {
   public:
    Iterator(Menu* menu, size_t index);
    void next();
    void prev();
    // Writes the highlighted entry's command; a submenu is entered.
    void select(std::string& out);
    void up();
    const std::string& label(size_t i) const;

    Menu* menu;
    size_t index;
  };

  std::vector<Menu*> children;  // owned
  std::string label;
  std::string command;
  Menu* parent;
  bool leaf;

  // The builder cursor: the last menu made. Used while building and filling.
  static Menu* current;
};

// The command of the entry that lists the browser's servers.
inline constexpr const char* kServersCommand = "*servers";

// Refills `menu` with "localhost" and the given servers, eight to a page,
// further pages under "more servers".
void fillServerMenu(Menu& menu, const std::vector<Parameters>& servers);

// The label of one server entry.
std::string serverLabel(const Parameters& server);

// Fills the whole menu tree into `root`.
void buildMenu(Menu& root);

// "echo Change setting 'v' to? (current value: $v); msgmode set v"
std::string makeSetPrompt(const std::string& v);
