/*
 * Turns a failed page load into something the user can read, in two independent steps:
 * PortalFailureReason makes a Chinese sentence from the code, and PortalErrorScript wraps such a
 * sentence and the failed address in a script that rewrites the loaded document. Neither keeps any
 * state.
 */
#include "app/PortalPage.h"

#include <QUrl>

#include "app/Browser.h"
#include "present/PageComposer.h"

QString PortalFailureReason(bool http, int code) {
    if (http) return QStringLiteral("服务器返回了错误（HTTP %1）。").arg(code);
    // The network's error codes that users meet; the rest by number.
    switch (code) {
        case -106:  // internet disconnected
            return QStringLiteral("这台电脑没有连接到网络。");
        case -105:  // name not resolved
        case -137:  // name resolution failed
            return QStringLiteral("找不到服务器：域名无法解析（未联网，或 DNS 出了问题）。");
        case -102:  // connection refused
            return QStringLiteral("服务器拒绝了连接（服务可能未运行）。");
        case -7:    // timed out
        case -118:  // connection timed out
            return QStringLiteral("连接服务器超时。");
        case -100:  // connection closed
        case -101:  // connection reset
        case -324:  // empty response
            return QStringLiteral("连接被服务器中断。");
        case -109:  // address unreachable
        case -104:  // connection failed
            return QStringLiteral("无法连接到服务器（网络不通）。");
        case -312:  // unsafe port
            return QStringLiteral("这个地址的端口不允许浏览器访问。");
        case -21:  // network changed
            return QStringLiteral("网络连接发生了变化，请重试。");
        default:
            break;
    }
    // Reached only by codes the switch does not name. The range is -200 down to -299: -201 gets
    // the certificate sentence, -300 the general one below.
    if (code <= -200 && code > -300) return QStringLiteral("服务器的安全证书有问题（错误 %1）。").arg(code);
    return QStringLiteral("网络错误（错误 %1）。").arg(code);
}

QString PortalErrorScript(const QString &url, const QString &reason) {
    // The three values go in with one arg call because an address may itself hold "%3A": with
    // chained calls, the "%3" in it would be taken for the third place. The address is shown as
    // given, but the link uses its encoded form. Retry is a plain link, so the page needs no
    // script of its own.
    const QString html = QStringLiteral(
        "<head><meta charset=\"utf-8\"><title>精准翻译无法打开</title><style>"
        "body { font-family: \"Noto Sans CJK SC\", \"Microsoft YaHei\", sans-serif; font-size: 13px; color: #333;"
        " background: #fff; margin: 0; padding: 36px 28px; }"
        "h1 { font-size: 17px; color: #1d5f8f; margin: 0 0 14px; }"
        "p { line-height: 1.7; margin: 0 0 10px; }"
        ".url { color: #888; word-break: break-all; font-size: 12px; }"
        "a.retry { display: inline-block; margin-top: 12px; padding: 5px 22px; color: #fff; background: #2795cf;"
        " border-radius: 3px; text-decoration: none; }"
        "a.retry:hover { background: #1d7fb3; }"
        "</style></head><body>"
        "<h1>无法打开精准翻译</h1>"
        "<p id=\"reason\">%1</p>"
        "<p>请检查网络连接后重试。词典、句库和翻译不受影响。</p>"
        "<p class=\"url\">%2</p>"
        "<a class=\"retry\" id=\"retry\" href=\"%3\">重试</a>"
        "</body>")
                             .arg(HtmlEscape(reason), HtmlEscape(url),
                                  HtmlEscape(QString::fromUtf8(QUrl(url).toEncoded())));
    // JsString supplies the quotes too, so %1 stands bare here. Only the contents of the html
    // element are replaced.
    return QStringLiteral("document.title = '精准翻译无法打开'; document.documentElement.innerHTML = %1;")
        .arg(TBrowser::JsString(html));
}
