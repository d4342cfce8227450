/*
 * Finds parts of a MainWindow by object name, so that tests need no members of the window for
 * them. The lookups use findChild, which searches the whole tree of children and returns null when
 * no child of that type bears that name. Nothing is kept between calls, and the window goes on
 * owning what is returned. The two predicates build on the lookups and count a part that does not
 * exist yet as hidden.
 */
#pragma once

// The window's parts, found by object name as a user's tools would find them.

#include "ui/DocumentSearchPane.h"
#include "ui/MainWindow.h"
#include "ui/PreviewPane.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTreeView>

inline DocumentSearchPane* search_pane_of(const MainWindow& w)
{
    return w.findChild<DocumentSearchPane*>(QStringLiteral("document_search_pane"));
}

inline QLineEdit* document_search_of(const MainWindow& w)
{
    return w.findChild<QLineEdit*>(QStringLiteral("document_search"));
}

// Null until the first search: the hits' pane is made then.
inline QTreeView* document_results_of(const MainWindow& w)
{
    return w.findChild<QTreeView*>(QStringLiteral("document_results"));
}

// isHidden() looks at the view's own flag, so closing a dock around it does not make this true.
inline bool document_results_hidden(const MainWindow& w)
{
    const QTreeView* results = document_results_of(w);
    return !results || results->isHidden();
}

inline QDockWidget* document_results_dock_of(const MainWindow& w)
{
    return w.findChild<QDockWidget*>(QStringLiteral("document_results_dock"));
}

inline QLabel* document_results_note_of(const MainWindow& w)
{
    return w.findChild<QLabel*>(QStringLiteral("document_results_note"));
}

inline QLabel* index_status_label_of(const MainWindow& w)
{
    return w.findChild<QLabel*>(QStringLiteral("index_status_label"));
}

inline QAction* rebuild_index_action_of(const MainWindow& w)
{
    return w.findChild<QAction*>(QStringLiteral("rebuild_index_action"));
}

inline QAction* skipped_documents_action_of(const MainWindow& w)
{
    return w.findChild<QAction*>(QStringLiteral("skipped_documents_action"));
}

// Null until the pane first opens: it is made then.
inline PreviewPane* preview_of(const MainWindow& w)
{
    return w.findChild<PreviewPane*>(QStringLiteral("preview"));
}

// Callers need no null check before the pane first opens: a missing pane gives true.
inline bool preview_hidden(const MainWindow& w)
{
    const PreviewPane* pane = preview_of(w);
    return !pane || pane->isHidden();
}

inline QSplitter* preview_splitter_of(const MainWindow& w)
{
    return w.findChild<QSplitter*>(QStringLiteral("preview_splitter"));
}

inline QAction* preview_action_of(const MainWindow& w)
{
    return w.findChild<QAction*>(QStringLiteral("preview_action"));
}
