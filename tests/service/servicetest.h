#pragma once

// Helpers shared by the service's test programs.

#include "servicefixture.h"
#include "service.h"
#include "signing.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

namespace vemo::test {

using Json = nlohmann::ordered_json;

inline QString nowT()
{
    return QString::number(vemo::service::clientTimestampNow());
}

inline QStringList loginFields(const QString &user, const QString &password)
{
    return {QStringLiteral("s=wkuser.login"), QStringLiteral("ver=13"), QStringLiteral("u=") + user,
            QStringLiteral("p=") + vemo::md5Hex(password), QStringLiteral("t=") + nowT()};
}

inline QStringList signUpFields(const QString &user, const QString &password, const QString &email)
{
    return {QStringLiteral("u=") + user, QStringLiteral("p=") + password, QStringLiteral("e=") + email,
            QStringLiteral("qd=pc"), QStringLiteral("s=wkuser.xreg"), QStringLiteral("t=") + nowT(),
            QStringLiteral("token=")};
}

// The reply text as the client tests it: begins {"ret", ends with "}", one
// JSON object of raw UTF-8 (no \u escapes) with "ret", "msg", "data",
// "data"."code" and "data"."msg".
inline ::testing::AssertionResult isEnvelope(const QByteArray &body)
{
    if (!body.startsWith("{\"ret\""))
        return ::testing::AssertionFailure() << "does not begin with {\"ret\": " << body.left(60).constData();
    if (!body.endsWith('}'))
        return ::testing::AssertionFailure() << "does not end with }: " << body.right(20).constData();
    if (body.contains("\\u"))
        return ::testing::AssertionFailure() << "holds \\u escapes: " << body.constData();
    const Json j = Json::parse(body.constData(), nullptr, false);
    if (!j.is_object() || !j.contains("msg") || !j.contains("data") || !j["data"].is_object())
        return ::testing::AssertionFailure() << "not an envelope: " << body.constData();
    // Every member a handler may read is there, in success and refusal alike.
    if (!j["data"].contains("code") || !j["data"].contains("msg"))
        return ::testing::AssertionFailure() << "\"data\" lacks \"code\" or \"msg\": " << body.constData();
    return ::testing::AssertionSuccess();
}

inline Json parse(const QByteArray &body)
{
    EXPECT_TRUE(isEnvelope(body));
    Json j = Json::parse(body.constData(), nullptr, false);
    return j.is_object() ? j : Json::object();
}

// "ret" and "data"."code" both 200.
inline bool succeeded(const Json &j)
{
    return j.value("ret", 0) == 200 && j.contains("data") && j["data"].value("code", 0) == 200;
}

// The reply of a service run in this process to the signed fields.
inline Json callInProcess(vemo::service::Service &service, const QStringList &fields)
{
    const QByteArray body = encodeForm(signFields(fields));
    return parse(QByteArray::fromStdString(
        service.handleApi(body.toStdString(), "application/x-www-form-urlencoded")));
}

// The token of a login to a service run in this process; empty when refused.
inline QString loginInProcess(vemo::service::Service &service, const QString &user, const QString &password)
{
    const Json j = callInProcess(service, loginFields(user, password));
    return succeeded(j) ? QString::fromStdString(j["data"]["token"].get<std::string>()) : QString();
}

} // namespace vemo::test
