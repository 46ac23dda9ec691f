#pragma once

// A service with accounts made through its own methods, for the account and
// book tests.

#include "servicetest.h"

namespace vemo::test {

class AccountService : public ::testing::Test {
protected:
    AccountService() : AccountService(QStringList()) {}
    // With these options besides a light password hash.
    explicit AccountService(const QStringList &extraArgs)
        : service(QStringList{QStringLiteral("--pbkdf2-iterations"), QStringLiteral("10000")} + extraArgs)
    {
    }

    void SetUp() override { ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString(); }

    // The reply to a signed request with the token added.
    Json call(const QString &token, QStringList fields)
    {
        fields << QStringLiteral("t=") + nowT() << QStringLiteral("token=") + token;
        return parse(service.post(fields));
    }

    // Signs an administrator up and logs it in; its token.
    QString signUpAndLogin(const QString &user, const QString &password, const QString &email)
    {
        const Json reg = parse(service.post(signUpFields(user, password, email)));
        EXPECT_TRUE(succeeded(reg)) << reg.dump();
        return login(user, password);
    }

    // The token of a login; empty when refused.
    QString login(const QString &user, const QString &password)
    {
        const Json j = parse(service.post(loginFields(user, password)));
        if (!succeeded(j))
            return {};
        return QString::fromStdString(j["data"]["token"].get<std::string>());
    }

    Json addSubUser(const QString &token, const QString &user, const QString &password, const QString &rights,
                    const QString &name = QStringLiteral("张三"))
    {
        return call(token, {QStringLiteral("s=wkuser.useradd"), QStringLiteral("sid=0"), QStringLiteral("u=") + user,
                            QStringLiteral("a=") + rights, QStringLiteral("n=") + name,
                            QStringLiteral("p=") + password});
    }

    // The sub-user records of the token's account.
    Json subUsers(const QString &token)
    {
        return call(token, {QStringLiteral("xtime=") + nowT(), QStringLiteral("s=wkuser.getusers")})["data"]["items"];
    }

    // The record id of a sub-user of the token's account, as text.
    QString subUserId(const QString &token, const std::string &user)
    {
        for (const Json &u : subUsers(token)) {
            if (u["suser"] == user)
                return QString::number(u["id"].get<long long>());
        }
        return {};
    }

    Json books(const QString &token)
    {
        return call(token, {QStringLiteral("s=Wusernum.getlist")})["data"]["items"];
    }

    Json insertBook(const QString &token, const QString &name, const QString &members)
    {
        return call(token, {QStringLiteral("s=Wusernum.insert"), QStringLiteral("jzbname=") + name,
                            QStringLiteral("jzbother=备注"), QStringLiteral("jzbuser=") + members});
    }

    ServiceProcess service;
};

} // namespace vemo::test
