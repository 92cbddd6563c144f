# Sourced by the scripts that run clients against the servers of scripts/db-servers:
#   . server_env.sh SERVERS_DIR
# The plug-in reads the servers' dbi.ini, and ODBC clients take the driver list written beside it
# (the system's drivers with their logging off), so a run leaves no driver log files behind.
export VYX_DBI_CONFIG_DIR=$1
if [ -r "$1/odbcinst.ini" ]; then export ODBCSYSINI=$1; fi
