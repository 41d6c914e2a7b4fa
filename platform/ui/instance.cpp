// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <unistd.h>

namespace platform::ui {

namespace {

// Keeps an application to one running instance per name by means of a local socket. Claim() first
// calls AskRunning(); if nobody answers, it listens under the name itself and runs the callback
// for each "raise" line received. The QPointer kept here turns null when the server is deleted, so
// Release() can also be called after that.
QPointer<QLocalServer>& Server() {
    static QPointer<QLocalServer> s;
    return s;
}

bool AskRunning(const QString& name) {
    QLocalSocket sock;
    // Both ends must set this option, or they would look for the name in different places.
    sock.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    sock.connectToServer(name);
    if (!sock.waitForConnected(1000)) return false;
    sock.write("raise\n");
    sock.waitForBytesWritten(1000);
    // The answer only tells that the request arrived; a hung instance must
    // not hang this start as well.
    sock.waitForReadyRead(2000);
    sock.disconnectFromServer();
    return true;
}

}  // namespace

QString InstanceName(const QString& title) {
    // Sixteen hex digits keep the name short and free of special characters, whatever the title
    // holds.
    const QByteArray h =
        QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("tavrin-%1-%2").arg(QString::fromLatin1(h)).arg(getuid());
}

bool SingleInstance::Claim(const QString& name, std::function<void()> onRaise) {
    if (AskRunning(name)) return false;
    auto* server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server->listen(name)) {
        delete server;
        // Lost a race with a start at the same moment: that one runs now.
        AskRunning(name);
        return false;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onRaise] {
        while (QLocalSocket* c = server->nextPendingConnection()) {
            QObject::connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            QObject::connect(c, &QLocalSocket::readyRead, c, [c, onRaise] {
                // A line may arrive in pieces; the rest brings another readyRead.
                if (!c->canReadLine()) return;
                const QByteArray line = c->readLine().trimmed();
                if (line == "raise" && onRaise) onRaise();
                c->write("ok\n");
                c->flush();
            });
        }
    });
    Server() = server;
    return true;
}

void SingleInstance::Release() {
    if (Server()) {
        Server()->close();
        delete Server().data();
    }
}

}  // namespace platform::ui
