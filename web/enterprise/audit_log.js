/* -------------------------------------------------------------- audit log */

var ENT_AUDIT_ROWS = 1000;

function auditLogRow(e) {
  var stamp = String(e.createdAt || '');
  var info = String(e.computerInfo || '');
  return [
    dateCell(stamp) + entNote(stamp.slice(11, 19)),
    '<span class="strong">' + esc(e.user) + '</span>', badge(e.action), esc(e.module),
    Number(e.recordId) ? esc(e.recordId) : '—',
    '<span title="' + esc(info) + '">' + esc(entFirstChars(info, 45)) + '</span>'
  ];
}

function auditLogPage() {
  var events = entArr('auditEvents').slice(0, ENT_AUDIT_ROWS).filter(Boolean);
  return pageHead('Enterprise Audit Log', 'Who saved, changed, deleted, printed or exported what, and from which computer.',
    '<button type="button" class="btn" data-act="entExport" data-kind="audit">Export Audit CSV</button>') +
    limitedTable('entAuditLog', '', ['Date / Time', 'User', 'Action', 'Module', 'Record ID', 'Computer / IP'], events, auditLogRow);
}

