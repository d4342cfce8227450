#include "ui/AppStyle.h"

#include <QIcon>
#include <QIconEngine>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <memory>
#include <optional>

namespace {

// Qt reads a standard icon's pictures as soon as the icon is asked for, and
// for the first one it loads every image format plugin (each is asked whether
// it reads PNG). The toolbar asks for its extension button's icon while it is
// built, though that button shows only when the toolbar is too narrow. This
// engine asks the style for the icon when it is first drawn or measured.
class DeferredIconEngine final : public QIconEngine {
public:
    DeferredIconEngine(const QStyle* style, QStyle::StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget)
        : style_(style), which_(which), widget_(widget)
    {
        if (option) {
            // Only what every option has (the direction above all): the
            // caller's own kind of option does not outlive the call.
            option_ = *option;
            option_->type = QStyleOption::SO_Default;
            option_->version = QStyleOption::Version;
        }
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override
    {
        return icon().availableSizes(mode, state);
    }

    QString iconName() const override { return icon().name(); }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

    void virtual_hook(int id, void* data) override
    {
        if (id == QIconEngine::IsNullHook) {
            *static_cast<bool*>(data) = icon().isNull();
            return;
        }
        QIconEngine::virtual_hook(id, data);
    }

private:
    const QIcon& icon() const
    {
        if (!icon_) {
            const QStyleOption* option = option_ ? &*option_ : nullptr;
            if (style_) {
                icon_ = style_->standardIcon(which_, option, widget_.data());
            } else {
                // The style is gone (the application replaced it): Fusion's
                // own picture, as an icon read at once would have kept.
                const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
                icon_ = fusion ? fusion->standardIcon(which_, option, widget_.data()) : QIcon();
            }
        }
        return *icon_;
    }

    QPointer<const QStyle> style_;
    QStyle::StandardPixmap which_;
    std::optional<QStyleOption> option_;
    QPointer<const QWidget> widget_;
    mutable std::optional<QIcon> icon_;
};

class AppStyle final : public QProxyStyle {
public:
    AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (which >= SP_CustomBase)
            return QProxyStyle::standardIcon(which, option, widget);
        return QIcon(new DeferredIconEngine(baseStyle(), which, option, widget));
    }
};

} // namespace

QStyle* make_app_style()
{
    return new AppStyle;
}
