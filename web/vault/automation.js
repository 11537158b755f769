/* ------------------------------------------------------ automation page */

function automationPage() {
  var edit = vaultCanEdit();
  var stats = vaultStats();
  var rules = vaultList('rules');
  var open = vaultList('alerts').filter(function (a) { return a && a.status === 'Open'; });
  var lastCheck = state.vault && state.vault.lastCheck;
  var tools = edit ? primaryBtn('Run Check Now', 'vaultRunAutomation', undefined, '') + primaryBtn('+ Add Rule', 'vaultRuleAdd') : '';
  var alertRow = function (a) {
    return [
      badge(a.severity),
      twoLine(esc(a.title), esc(a.detail), true),
      dash(a.period),
      dateCell(a.createdAt),
      Number(a.documentId)
        ? actBtn('Open Document', 'vaultAlertOpen', a.documentId)
        : '<span class="muted">Missing File</span>'
    ];
  };
  var ruleRows = rules.map(function (r) {
    return [
      '<span class="strong">' + esc(r.name) + '</span>',
      esc(r.category),
      badge(r.frequency),
      'Day ' + esc(r.dueDay),
      esc(r.reminderDays) + ' day(s)',
      badge(r.enabled ? 'Enabled' : 'Disabled'),
      edit ? rowActions([actBtn('Edit', 'vaultRuleEdit', r.id), actBtn('Delete', 'vaultRuleDelete', r.id, 'danger')]) : '—'
    ];
  });
  return '<div class="vault-page">' +
    pageHead('Compliance Automation', 'Daily local checks for missing monthly documents, certificate expiry and due dates.', tools) +
    '<div class="stats stats-4">' +
      problemBox('Open Alerts', open.length, 'Needs attention', 'red') +
      statBox('Automation Rules', rules.length, 'Monthly checks') +
      statBox('Last Check', lastCheck ? dateFmt(lastCheck) : 'Never', 'Daily task / manual run', 'blue') +
      problemBox('Missing Monthly Files', vaultFigure(stats.missingMonthly), 'Electricity, EPFO, ESIC, GST', 'amber') +
    '</div>' +
    '<div class="panel"><div class="panel-head"><h3>Open Automation Alerts</h3></div>' +
      limitedTable('vaultAlerts', '', ['Severity', 'Issue', 'Period', 'Created', 'Action'], open, alertRow) + '</div>' +
    '<div class="panel"><div class="panel-head"><h3>Automation Rules</h3></div>' +
      tableCard(['Rule', 'Category', 'Frequency', 'Due Day', 'Reminder', 'Status', 'Actions'], ruleRows, ruleRows.length) +
    '</div></div>';
}

