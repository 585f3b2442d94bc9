// harrowlight-agent: started by the desktop's autostart at login; opens the main program in the
// tray and exits. It takes no arguments and keeps nothing between runs.
#include "BackgroundAgent.h"

#include <QCoreApplication>

#include <syslog.h>

#ifdef HL_TEST_AGENT
#include <QByteArray>
#include <QList>
#endif

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Every message also goes to standard error, which the session keeps in its log.
    ::openlog(hl::agent::logIdent, LOG_PID | LOG_PERROR, LOG_USER);
    hl::agent::Environment environment = hl::agent::Environment::system();
#ifdef HL_TEST_AGENT
    // Test build only: "minimum,retry,watchdog" in milliseconds.
    const QList<QByteArray> timing = qgetenv("HL_TEST_AGENT_TIMING").split(',');
    if (timing.size() == 3)
        environment.timing = {timing[0].toInt(), timing[1].toInt(), timing[2].toInt(), 5};
#endif
    hl::agent::BackgroundAgent agent(std::move(environment));
    agent.start();
    return app.exec();
}
