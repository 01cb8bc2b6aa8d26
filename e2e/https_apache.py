"""Debian's Apache with mod_php and mod_ssl serving one folder on 127.0.0.1, for the journeys and the form
benchmark: the host a site owner puts the exported folder on. Server set-up, not part of the application."""
from apache import Apache


class HttpsApache(Apache):
    """The folder over HTTPS with a test certificate, and plain HTTP beside it on `plain_port`."""

    def __init__(self, scratch, docroot, env=None):
        super().__init__(scratch, docroot, tls=True, env=env)
