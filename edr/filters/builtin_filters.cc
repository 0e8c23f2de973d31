#include "edr/filters/builtin_filters.h"

namespace travik::filters {

const std::string_view builtinNegativeFilters = R"KQL(#!shortcut: ProcessGroup=process.group.name
#!shortcut: ReadTarget=data.file_read.target.path
#!shortcut: WriteTarget=data.file_write.target.path
#!shortcut: RenameTarget=data.file_rename.destination.file.path
#!shortcut: RenameSource=data.file_rename.source.path
#!shortcut: OpenTarget=data.file_open.file.path
#!shortcut: CloseTarget=data.file_close.target.path
#!shortcut: HeaderProcPath=process.image.file.path
#!shortcut: HeaderCmdline=process.cmdline
#!shortcut: ProcessGroup= process.group.name
#!shortcut: RemotePort=data.network_connection_established.connection.remote.port
#!shortcut: LocalPort=  data.network_connection_established.connection.local.port

#!alias: @AnyFileTarget=data.file_read.target.path,\
    data.file_open.file.path,\
    data.file_close.target.path,\
    data.file_rename.source.path,\
    data.file_owner_changed.target.path,\
    data.file_write.target.path,\
    data.file_rename.destination.file.path,\
    data.file_rename.destination.new_path.filename,\
    data.file_close.target.path,\
    data.file_delete.target.path,\
    data.file_attributes_changed.target.path,\
    data.file_create.destination.file.path,\
    data.file_create.destination.new_path.filename
#!alias: @AnyFileTargetExceptRenameSrc=data.file_read.target.path,\
    data.file_open.file.path,\
    data.file_close.target.path,\
    data.file_owner_changed.target.path,\
    data.file_write.target.path,\
    data.file_rename.destination.file.path,\
    data.file_rename.destination.new_path.filename,\
    data.file_close.target.path,\
    data.file_delete.target.path,\
    data.file_attributes_changed.target.path,\
    data.file_create.destination.file.path,\
    data.file_create.destination.new_path.filename
#!alias: @EnvName=data.process_env_set.name,data.process_env_unset.name
#!alias: @AnyPort=data.network_connection_established.connection.remote.port,\
    data.network_connection_established.connection.local.port

########################################################################
# FILE CHANGE FILTER
#
# 10100 is the file-open event type and 10200 already begins the process
# event types, so a range over event_type stands for the list of file events.
########################################################################

# Logs (the trailing "*" also catches rotated logs)
event_type: [10101 TO 10199] AND @AnyFileTarget: /var/log/*.log*;
event_type: [10101 TO 10199] AND @AnyFileTarget: /var/log/*.gz;

# Mans
event_type: [10101 TO 10199] AND @AnyFileTarget: /usr/share/man/*.gz*;
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/mandb AND @AnyFileTarget: /var/cache/man/*;

# ubuntu desktop stuff
event_type: [10101 TO 10199] AND @AnyFileTarget: /var/lib/app-info/icons/*;
event_type: [10101 TO 10199] AND @AnyFileTarget: /var/cache/app-info/cache/*;
event_type: [10101 TO 10199] AND @AnyFileTarget: /var/lib/command-not-found/*;

# apt
event_type: [10101 TO 10199] AND @AnyFileTarget: /var/lib/apt/lists/partial/*;
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/apt AND @AnyFileTarget: /var/cache/apt/*;

# dpkg
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/dpkg AND @AnyFileTargetExceptRenameSrc: *.dpkg-new;
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/dpkg AND @AnyFileTarget: /var/lib/dpkg/updates/*;

# Bitrix cache
event_type: [10102 TO 10199] AND HeaderProcPath: */httpd AND @AnyFileTarget: */bitrix/cache/*;

# Postgres
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/postgres* AND \
    (@AnyFileTarget: */postgresql/*.tmp OR @AnyFileTarget: */postgresql/*.stat);
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/postgres* AND @AnyFileTarget: */postgresql/*/main/*;
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/postgres* AND \
    (@AnyFileTarget: */postgres/data/* OR @AnyFileTarget: */postgresql/data/* OR \
     @AnyFileTarget: */psql/data/* OR @AnyFileTarget: */pgsql/data/*);

# Mongo
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/mongod AND \
    (@AnyFileTarget: */mongo/*.wt OR @AnyFileTarget: */mongodb/*.wt);
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/mongod AND \
    (@AnyFileTarget: */mongodb/journal/* OR @AnyFileTarget: */mongo/journal/*);
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/mongod AND \
    (@AnyFileTarget: */mongodb/diagnostic.data/* OR @AnyFileTarget: */mongo/diagnostic.data/*);

# Mysql
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/mysqld AND @AnyFileTarget: /var/lib/mysql/*;

# Mariadb
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/mariadbd AND @AnyFileTarget: /data/mysql/*;

# Clickhouse
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/clickhouse* AND @AnyFileTarget: */clickhouse/*;

# Gitlab
event_type: [10101 TO 10199] AND @AnyFileTarget: /var/log/gitlab/*;

# Trendmicro agent
event_type: [10101 TO 10199] AND @AnyFileTarget: /var/opt/ds_agent/*;

# Prometheus
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/prometheus AND \
    (@AnyFileTarget: */prometheus/data/* OR @AnyFileTarget: */prometheus/node-exporter/* OR \
     @AnyFileTarget: */prometheus/wal/*);

# Syslog
event_type: [10101 TO 10199] AND HeaderProcPath: /usr/sbin/rsyslogd AND \
    (@AnyFileTarget: /var/lib/rsyslog/imjournal.state OR @AnyFileTarget: /var/lib/rsyslog/imjournal.state.tmp);
event_type: [10101 TO 10199] AND HeaderProcPath: /usr/sbin/rsyslogd AND @AnyFileTarget: /var/log/syslog;
event_type: [10101 TO 10199] AND HeaderProcPath: /usr/sbin/rsyslogd AND @AnyFileTarget: /var/log/kern.log;

# Redis
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/redis-server AND @AnyFileTarget: */redis/temp*rdb;

# Zabbix
event_type: [10101 TO 10199] AND \
    (HeaderProcPath: */bin/zabbix_agentd OR HeaderProcPath: */bin/zabbix_sender) AND \
    @AnyFileTarget: */zabbix-agent/*;

# Ansible: the process may be an interpreter, a shell or a compressor, so any process
event_type: [10101 TO 10199] AND @AnyFileTarget: */.ansible/tmp/*;

# Elastic
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/java* AND @AnyFileTarget: */elasticsearch/* AND \
    NOT @AnyFileTarget: /etc/elasticsearch/*;

# Opensearch
event_type: [10101 TO 10199] AND HeaderProcPath: *opensearch*java* AND \
    @AnyFileTarget: */opensearch/data/nodes/* OR @AnyFileTarget: /tmp/metricsdb*;

# Oracle
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/oracle AND @AnyFileTarget: */oracle/*/diag/*;

# Docker/runc
event_type: [10101 TO 10199] AND \
    (@AnyFileTarget: */container-cached.log OR @AnyFileTarget: */container-cached.log*.gz);
event_type: [10101 TO 10199] AND @AnyFileTarget: /sys/fs/cgroup/*/docker/*/cgroup.procs;
event_type: [10101 TO 10199] AND @AnyFileTarget: */containers/*json.log;
event_type: [10101 TO 10199] AND @AnyFileTarget: /var/lib/containerd/io.containerd.content*;
event_type: [10101 TO 10199] AND @AnyFileTarget: /run/containerd/io.containerd.runtime.*;
# event_type: [10101 TO 10199] AND HeaderProcPath: /usr/bin/dockerd;
event_type: [10101 TO 10199] AND HeaderProcPath: /usr/bin/dockerd AND \
    (@AnyFileTarget: /var/lib/docker/tmp/* OR @AnyFileTarget: /var/lib/docker/overlay?/*-bug-check-*);
event_type: [10101 TO 10199] AND HeaderProcPath: *runc* AND \
    (@AnyFileTarget: /var/lib/docker/tmp/* OR @AnyFileTarget: /var/lib/docker/overlay?/*-bug-check-*);

# Nginx
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/nginx AND @AnyFileTarget: */cache/nginx/*;

# uwsgi
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/uwsgi AND @AnyFileTarget: */log/uwsgi/*;

# Logrotate
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/logrotate AND \
    RenameSource: */*\\.log AND RenameTarget: */*\\.gz*;

# Logstash
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/logstash AND @AnyFileTarget: /tmp/jruby-*.jar;

# Kafka
event_type: [10101 TO 10199] AND @AnyFileTarget: */log/kafka/*;

# etcd
event_type: [10101 TO 10199] AND HeaderProcPath: */bin/etcd AND @AnyFileTarget: */var/lib/etcd/member*;

# Fluent
event_type: [10101 TO 10199] AND (@AnyFileTarget: */log/fluent/* OR @AnyFileTarget: */log/fluentd-buffers/*);

# WSO2
event_type: [10101 TO 10199] AND (@AnyFileTarget: */wso2carbon/*/database/* OR @AnyFileTarget: */wso2carbon/*.db);

# Drweb: the update cache of its agent
event_type: [10101 TO 10199] AND @AnyFileTarget: */drweb.com/cache/esagent/update/*;

# kaspersky
event_type: [10101 TO 10199] AND @AnyFileTarget: */kaspersky/kesl/*;

# Firefox
event_type: [10101 TO 10199] AND @AnyFileTarget: */.mozilla/firefox/*;

# Home user cache
event_type: [10101 TO 10199] AND @AnyFileTarget: /home/*/.cache/*;

# Network manager files
event_type: [10101 TO 10199] AND HeaderProcPath: */NetworkManager AND @AnyFileTarget: /var/lib/NetworkManager/*;

# Google Chrome & Chromium
event_type: [10101 TO 10199] AND HeaderProcPath: */chrome/chrome AND @AnyFileTarget: /home/*/.config/google-chrome/*;
event_type: [10101 TO 10199] AND HeaderProcPath: */chrome/chrome AND @AnyFileTarget: /tmp/.com.google.Chrome.??????;
event_type: [10101 TO 10199] AND @AnyFileTarget: *\\.chromium*;

# Slack caches and databases
event_type: [10101 TO 10199] AND (HeaderProcPath: /app/extra/slack OR HeaderProcPath: /usr/bin/slack) AND \
    (@AnyFileTarget: */.var/app/com.slack.Slack/config/Slack/Cache/* OR \
     @AnyFileTarget: "*/.var/app/com.slack.Slack/config/Slack/Local Storage/leveldb/*.log" OR \
     @AnyFileTarget: "*/.var/app/com.slack.Slack/config/Slack/Service Worker/Cache*" OR \
     @AnyFileTarget: "/home/*/.config/Slack/Cache/*" OR \
     @AnyFileTarget: "*/.var/app/com.slack.Slack/config/Slack/Code Cache/*");

# Telegram caches and databases
event_type: [10101 TO 10199] AND \
    (HeaderProcPath: /app/bin/telegram-desktop OR HeaderProcPath: /usr/bin/telegram-desktop) AND \
    (@AnyFileTarget: */.var/app/org.telegram.desktop/data/TelegramDesktop/tdata/user_data/media_cache/* OR \
     @AnyFileTarget: */.var/app/org.telegram.desktop/data/TelegramDesktop/tdata/user_data/cache/*);

# journald activity
event_type: [10101 TO 10199] AND HeaderProcPath: /usr/lib/systemd/systemd-journald AND \
    @AnyFileTarget: /run/systemd/journal/streams/*;

# systemd activity
event_type: [10101 TO 10199] AND HeaderProcPath: /usr/lib/systemd/systemd AND \
    (@AnyFileTarget: /tmp/systemd-private-* OR @AnyFileTarget: /var/tmp/systemd-private-*);
event_type: [10102 TO 10199] AND HeaderProcPath: /usr/lib/systemd/systemd-resolved AND \
    @AnyFileTarget: /run/systemd/resolve/*;

# packagekitd activity
event_type: [10101 TO 10199] AND HeaderProcPath: /usr/libexec/packagekitd AND \
    @AnyFileTarget: /var/lib/PackageKit/transactions*;

# upowerd activity
event_type: [10101 TO 10199] AND HeaderProcPath: /usr/libexec/upowerd AND @AnyFileTarget: /var/lib/upower/history-*;

# udevadm activity
event_type: [10101 TO 10199] AND HeaderProcPath: /usr/bin/udevadm AND @AnyFileTarget: /run/udev/links/*;

# JetBrains IDE telemetry activity
event_type: [10101 TO 10199] AND HeaderProcPath: /home/*/.local/share/JetBrains/*/apps/*/jbr/bin/java AND \
    @AnyFileTarget: /home/*/.config/JetBrains/*/*/*.xml?;

# cups activity
# Careful: this may hide the quick renames of file-encrypting malware, since
# cupsd itself moves a configuration file to the same name with ".O" added.
event_type: [10101 TO 10199] AND HeaderProcPath: /usr/sbin/cupsd AND \
    (@AnyFileTarget: /etc/cups/* OR @AnyFileTarget: /var/cache/cups/*);

########################################################################
# FILE READ/CLOSE FILTER
########################################################################
event_type: 10103 AND ReadTarget: /usr/share/locale/*;
event_type: 10103 AND ReadTarget: /etc/passwd;
event_type: 10103 AND ReadTarget: /etc/hosts;
event_type: 10103 AND ReadTarget: /etc/nsswitch.conf;
event_type: 10101 AND CloseTarget: /usr/share/locale/*;
event_type: 10101 AND CloseTarget: /etc/passwd;
event_type: 10101 AND CloseTarget: /etc/hosts;
event_type: 10101 AND CloseTarget: /etc/nsswitch.conf;

########################################################################
# USELESS ENV SET/UNSET EVENTS
########################################################################

# Systemd userwork
event_type: [10206 TO 10207] AND HeaderProcPath: /usr/lib/systemd/systemd-userwork;
event_type: [10206 TO 10207] AND HeaderProcPath: /usr/bin/tmux;
event_type: [10206 TO 10207] AND @EnvName: _;

# LC env
event_type: [10206 TO 10207] AND @EnvName: LC_*;

# TZ env
event_type: [10206 TO 10207] AND @EnvName: TZ;

# LANG env
event_type: [10206 TO 10207] AND @EnvName: LANG*;

# Firefox internal env
event_type: [10206 TO 10207] AND HeaderProcPath: */firefox;

# tmux activity
event_type: [10206 TO 10207] AND HeaderProcPath: /usr/bin/tmux;

# runc: in a container the process path is only the short program name
event_type: [10206 TO 10207] AND HeaderProcPath: *runc*;

# wal-g: database archiving and restoration
event_type: [10206 TO 10207] AND HeaderProcPath: *wal-g*;

########################################################################
# LEGIT DLSYM EVENT
########################################################################
event_type: 11000 AND HeaderProcPath: */firefox;
event_type: 11000 AND HeaderProcPath: */chromium;
event_type: 11000 AND HeaderProcPath: /var/opt/kaspersky/kesl/*;

########################################################################
# NETWORK
########################################################################

# Zabbix
event_type: 10300 AND (HeaderProcPath: */zabbix_server* OR HeaderProcPath: */zabbix_agent*) AND @AnyPort: 10050;

# Zabbix group all the other stuff
event_type: 10300 AND ProcessGroup: "zabbix";

# Haproxy - all network
event_type: 10300 AND HeaderProcPath: "*/haproxy";

# Consul - default ports
event_type: 10300 AND HeaderProcPath: "*/consul*" AND @AnyPort: [8300 TO 8302];

# Envoy - port range
event_type: 10300 AND HeaderProcPath: "*/envoy" AND @AnyPort: [9900 TO 9999];

# Swift group
event_type: 10300 AND ProcessGroup: "swift";

# event_type: 10300 AND HeaderProcPath: "";

########################################################################
# DNS
########################################################################
)KQL";

}  // namespace travik::filters
