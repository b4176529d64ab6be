#!/usr/bin/python3
"""The delivery screen read over the real AT-SPI bus, as Orca reads it: the host program with
its demonstration started on the display, the screen opened from the host's menu, a branch
loaded, the pages, the filter dialog and the grids walked with real key presses. Checks the
names, roles, states and relations a screen reader reads, and where the focus events say the
user is. Run by CTest under run-on-display.sh and with-accessibility-bus.sh.

Usage: atspi_screen.py RETAGUARDA_BINARY"""

import os
import signal
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402

from atspi_session import HostSession  # noqa: E402

FOCUSED = "object:state-changed:focused"


class Checks:
    def __init__(self):
        self.failures = []

    def equal(self, what, actual, expected):
        if actual == expected:
            print("PASS   : %s" % what)
        else:
            self.failures.append(what)
            print("FAIL!  : %s\n   Actual   : %r\n   Expected : %r" % (what, actual, expected))

    def true(self, what, value, detail=""):
        self.equal(what + (" (%s)" % detail if detail and not value else ""), bool(value), True)


def role(node):
    return node.getRole()


def states(node):
    return node.getState()


def relation_targets(node, kind):
    targets = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == kind:
            targets += [relation.getTarget(i) for i in range(relation.getNTargets())]
    return targets


def last_focus(session):
    """The object the last focus event gave the focus to."""
    for event in reversed(session.events):
        if event.type == FOCUSED and event.detail == 1:
            return event
    return None


def focus_is_cell_of(session, table_name):
    event = last_focus(session)
    if not event or event.role != pyatspi.ROLE_TABLE_CELL or not event.source:
        return None
    table = event.source.parent
    return event if table is not None and table.name == table_name else None


def run(session, check):
    app = session.app
    # The screen, opened from the host's menu as a user of a screen reader opens it.
    item = session.poll(lambda: session.find(lambda n: role(n) == pyatspi.ROLE_MENU_ITEM
                                             and n.name == "Consulta Delivery"), "menu Consultas")
    item.queryAction().doAction(0)
    code = session.poll(lambda: session.find(lambda n: role(n) == pyatspi.ROLE_TEXT and n.name == "Filial"
                                             and states(n).contains(pyatspi.STATE_FOCUSED)),
                        "o código da filial com o foco, chamado pelo seu rótulo")
    labels = relation_targets(code, pyatspi.RELATION_LABELLED_BY)
    check.equal("the branch code is labelled by 'Filial'", [n.name for n in labels], ["Filial"])

    # Tab out of the branch panel: the list loads and the focus is on its current cell.
    session.events.clear()
    session.type_text("1")
    session.keys("Tab")
    cell = session.poll(lambda: focus_is_cell_of(session, "Pedidos"),
                        "o foco numa célula de Pedidos depois do Tab")
    check.true("after Tab the focus is on a cell of 'Pedidos', not the page tabs", cell)
    table = cell.source.parent
    check.equal("the order grid is a table", role(table), pyatspi.ROLE_TABLE)
    check.true("the focused cell says it is focused", states(cell.source).contains(pyatspi.STATE_FOCUSED))

    # The situation cell: its letter, and the situation in full in its description.
    grid = table.queryTable()
    situations = {"Pendente", "Concluído", "Cancelado"}
    first = grid.getAccessibleAt(0, 0)
    check.true("the situation cell describes the situation in full", first.description in situations,
               "%r / %r" % (first.name, first.description))

    # The count line: a status bar controlled by the grid, its text in the grid's description,
    # and its change announced.
    count = session.poll(lambda: session.find(lambda n: role(n) == pyatspi.ROLE_STATUS_BAR
                                              and n.name.startswith("Pedidos:")), "a linha de contagem")
    check.equal("the count line is controlled by 'Pedidos'",
                [n.name for n in relation_targets(count, pyatspi.RELATION_CONTROLLED_BY)], ["Pedidos"])
    check.true("the order grid's description says the count", count.name in table.description,
               table.description)
    check.true("the count line's change was announced",
               any(e.type == "object:property-change:accessible-name" and e.role == pyatspi.ROLE_STATUS_BAR
                   and e.name == count.name for e in session.events))
    check.true("the grid's description change was announced",
               any(e.type == "object:property-change:accessible-description" and e.name == "Pedidos"
                   for e in session.events))

    # Every control has a name of what it does, none a glyph.
    for name, kind in (("Pesquisar filial", pyatspi.ROLE_PUSH_BUTTON),
                       ("Nome da filial", pyatspi.ROLE_TEXT),
                       ("Observações do pedido", pyatspi.ROLE_TEXT),
                       ("Itens do pedido", pyatspi.ROLE_TABLE),
                       ("Recebimentos", pyatspi.ROLE_TABLE),
                       ("Primeiro registro", pyatspi.ROLE_PUSH_BUTTON),
                       ("Registro anterior", pyatspi.ROLE_PUSH_BUTTON),
                       ("Próximo registro", pyatspi.ROLE_PUSH_BUTTON),
                       ("Último registro", pyatspi.ROLE_PUSH_BUTTON)):
        check.true("a %s named %r" % (str(kind), name),
                   session.find(lambda n: role(n) == kind and n.name == name))
    unnamed = session.find_all(lambda n: role(n) in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TEXT, pyatspi.ROLE_TABLE)
                               and states(n).contains(pyatspi.STATE_SHOWING)
                               and (not n.name or n.name in ("…", "|◀", "◀", "▶", "▶|")))
    check.equal("no control on the screen without a name or named by a glyph",
                [(n.getRoleName(), n.name) for n in unnamed], [])
    client = session.find(lambda n: role(n) == pyatspi.ROLE_LABEL and n.name.startswith("Cliente: "))
    check.true("the client's name says what it is", client)

    # The page shown is the selected tab.
    def selected_tabs():
        return [n.name for n in session.find_all(lambda n: role(n) == pyatspi.ROLE_PAGE_TAB)
                if states(n).contains(pyatspi.STATE_SELECTED)]
    check.equal("the order page's tab is selected", selected_tabs(), ["Pedido de Venda"])

    # The filter dialog: a modal dialog; its date edits named by their labels, empty as empty.
    session.events.clear()
    session.keys("ctrl+l")
    dialog = session.poll(lambda: session.find(lambda n: role(n) == pyatspi.ROLE_DIALOG
                                               and n.name == "Filtro da Consulta Delivery"), "o diálogo do filtro")
    check.true("the filter dialog is modal", states(dialog).contains(pyatspi.STATE_MODAL))
    session.poll(lambda: last_focus(session) and last_focus(session).source
                 and last_focus(session).source.getApplication() is not None, "o foco no diálogo")
    session.keys("alt+n")
    start = session.poll(lambda: last_focus(session) if last_focus(session) and last_focus(session).name == "Inicial"
                         and last_focus(session).role == pyatspi.ROLE_TEXT else None, "o foco na data inicial")
    text = start.source.queryText()
    check.equal("an empty start date reads as empty", text.getText(0, -1), "")
    for name in ("Calendário da data inicial", "Calendário da data final", "Escolher clientes", "Escolher consumidores"):
        check.true("the dialog's button %r" % name,
                   session.find(lambda n, name=name: role(n) == pyatspi.ROLE_PUSH_BUTTON and n.name == name, dialog))
    check.true("the end date's edit is named 'Final'",
               session.find(lambda n: role(n) == pyatspi.ROLE_TEXT and n.name == "Final", dialog))
    session.events.clear()
    session.keys("Escape")
    session.poll(lambda: focus_is_cell_of(session, "Pedidos"), "o foco de volta numa célula de Pedidos")
    check.true("closing the filter gives the focus back to a cell of 'Pedidos'", True)

    # Into the items by Ctrl+Tab: its tab selected, the focus on a cell; Tab leaves the grid.
    session.events.clear()
    session.keys("ctrl+Tab")
    session.poll(lambda: focus_is_cell_of(session, "Itens do pedido"), "o foco numa célula dos itens")
    check.equal("the items page's tab is selected", selected_tabs(), ["Itens do Pedido"])
    totals = session.poll(lambda: session.find(lambda n: role(n) == pyatspi.ROLE_STATUS_BAR
                                               and n.name.startswith("Quantidade total")), "os totais dos itens")
    check.equal("the items' totals are controlled by 'Itens do pedido'",
                [n.name for n in relation_targets(totals, pyatspi.RELATION_CONTROLLED_BY)], ["Itens do pedido"])
    session.events.clear()
    session.keys("Tab")
    left = session.poll(lambda: last_focus(session) if last_focus(session)
                        and last_focus(session).role != pyatspi.ROLE_TABLE_CELL else None, "o Tab sai da grade")
    check.true("one Tab leaves the items grid", left.role != pyatspi.ROLE_TABLE_CELL, repr(left))

    # The branch look-up from the branch code: a dialog whose list has the focus on a cell.
    session.poll(lambda: session.find(lambda n: role(n) == pyatspi.ROLE_TEXT and n.name == "Filial"
                                      and states(n).contains(pyatspi.STATE_FOCUSED)), "o foco no código da filial")
    session.events.clear()
    session.keys("F2")
    def look_up_cell():
        event = last_focus(session)
        if not event or event.role != pyatspi.ROLE_TABLE_CELL or not event.source:
            return None
        window = event.source
        while window is not None and role(window) not in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME):
            window = window.parent
        return event if window is not None and role(window) == pyatspi.ROLE_DIALOG else None
    picked = session.poll(look_up_cell, "o foco numa célula da pesquisa de filiais")
    check.true("the look-up's focus is on a cell of its list", picked)
    session.keys("Escape")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    # A CTest time-out ends the test with SIGTERM: the host is stopped on the way out too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    check = Checks()
    session = None
    try:
        session = HostSession(sys.argv[1], ["--demo", "--demo-orders", "60", "--demo-dir", "{work}/demo"])
        run(session, check)
    except Exception:
        traceback.print_exc()
        if session:
            print(session.log(), file=sys.stderr)
        check.failures.append("exception")
    finally:
        if session:
            session.close()
    print("Totals: %d failed" % len(check.failures))
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
