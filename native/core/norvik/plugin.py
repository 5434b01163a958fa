# The hooks the engine calls by default (warm-up, document open, document date, date and
# attribute resolution). None leaves the engine's own behaviour in place; a deployment that
# wants them replaces these functions.


def warmup(*args):
    return None


def open_doc(*args):
    return None


def set_document_date(*args):
    return None


def resolve_date(*args):
    return None


def resolve_formated_attribute(*args):
    return None
