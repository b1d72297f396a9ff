// The selected event's details: see DetailsPanel.h.
#include "DetailsPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "EventText.h"
#include "MapPane.h"

// Shows the pane's selected event as read-only text and copies that text on request. The pane
// drives it: its selection and reload signals both end in display(), which fetches the event by
// index and rewrites the text. The constructor also calls display() once, so the panel matches the
// pane before any signal arrives.
DetailsPanel::DetailsPanel(MapPane* pane, QWidget* parent) : QWidget(parent), pane_(pane)
{
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setMinimumHeight(text_->fontMetrics().lineSpacing() * 5);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setPlaceholderText(QStringLiteral("Click an event on the map or in the list."));
    copy_ = new QPushButton(QStringLiteral("Copy"), this);
    copy_->setToolTip(QStringLiteral("Copy the details to the clipboard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(new QLabel(QStringLiteral("Selected event"), this));
    layout->addWidget(text_, 1);
    layout->addWidget(copy_, 0, Qt::AlignRight);
    connect(copy_, &QPushButton::clicked, this, &DetailsPanel::copy);
    connect(pane, &MapPane::selectionChanged, this, &DetailsPanel::display);
    // The handler takes no index from this signal but asks the pane for the current one.
    connect(pane, &MapPane::eventsReloaded, this, [this] { display(pane_->selectedIndex()); });
    display(pane->selectedIndex());
}

QString DetailsPanel::text() const
{
    return text_->toPlainText();
}

void DetailsPanel::copy() const
{
    QApplication::clipboard()->setText(text());
}

void DetailsPanel::display(int index)
{
    // A negative index empties the text, which brings the placeholder back, and eventAt() is not
    // called.
    text_->setPlainText(index >= 0 ? eventDetails(pane_->eventAt(index)) : QString());
    copy_->setEnabled(index >= 0);
}
