#pragma once

namespace platform::ui {

// Tells assistive technology what the form layer's own widgets are, where
// Qt's defaults would say less: a window other than the main one reads as a
// window (not as a bare area of one), and a panel as a group named by its
// caption, so a screen reader reads the question a panel asks; a data grid
// as a table of its records (GridAccessible.h); a window's announcements as
// a notification (Announcer.h). Called by those widgets' constructors;
// installing twice does nothing.
void installAccessibleInterfaces();

} // namespace platform::ui
