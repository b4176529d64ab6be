/*
 * Builds the demo database: createDemo runs the schema statements in a transaction and calls
 * generate, which writes the fixed tables first and then, branch by branch, the orders with their
 * items and receipts. Rows go through BatchInsert queues, and the orders' queue is written before
 * those that refer to it. Failures below createDemo travel as exceptions; it rolls back and
 * returns their text. The data come from generators with fixed seeds, so a given last day and
 * options yield the same rows again. Adding, removing or moving a single draw therefore changes
 * what follows it in that generator's sequence.
 */
#include "DemoData.h"

#include "BatchInsert.h"
#include "DemoCatalog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace ServerDb {

namespace {

/// splitmix64: tiny, fast, and the same sequence on every platform and library (the standard
/// distributions are not, so they would break the determinism of the demo).
class Random {
public:
    explicit Random(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        // The state moves by a fixed step and wraps around, which is well defined for an unsigned
        // type; the lines below only mix a copy of it.
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be above zero, since it is the divisor; callers that compute it, such as the one for
    // the order's time, keep it at 1 or more. One draw is used whatever n is.
    int below(int n) { return int(next() % quint64(n)); }
    // Both ends can come out: between(2, 6) is 2 + below(5), so 2 to 6.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // True for draws 0 to p - 1, so percent(45) holds for 45 of the 100 values.
    bool percent(int p) { return below(100) < p; }

private:
    quint64 m_state;
};

// The list's length is the divisor of the draw that picks from it, so adding a name changes which
// names are picked everywhere, though not how many draws are used.
const QStringList& firstNames()
{
    static const QStringList names = {
        "João", "Maria", "José", "Ana", "Antônio", "Francisca", "Carlos", "Adriana", "Paulo", "Juliana",
        "Lucas", "Márcia", "Luís", "Fernanda", "Marcos", "Patrícia", "Gabriel", "Sandra", "Rafael",
        "Camila", "Daniel", "Amanda", "Marcelo", "Bruna", "Eduardo", "Letícia", "Felipe", "Júlia",
        "Raimundo", "Luciana", "Rodrigo", "Vanessa", "Sebastião", "Mariana", "André", "Conceição",
        "Fábio", "Cláudia", "Vitória", "Élcio", "Íris", "Otávio", "Úrsula", "Ângela", "Zé",
    };
    return names;
}

const QStringList& surnames()
{
    static const QStringList names = {
        "Silva", "da Silva", "Santos", "dos Santos", "Oliveira", "de Oliveira", "Souza", "de Souza",
        "Rodrigues", "Ferreira", "Alves", "Pereira", "Lima", "Gomes", "Ribeiro", "Carvalho", "Araújo",
        "Gonçalves", "Martins", "Rocha", "Melo", "Barbosa", "da Conceição", "Simões", "Brandão",
        "Magalhães", "Damásio", "Falcão", "Assunção", "Guimarães", "Nóbrega", "de Sá", "Leão",
        "Peçanha", "D'Ávila", "das Neves", "do Nascimento",
    };
    return names;
}

// Takes three draws, or four when a second surname is added. The second is drawn from the same
// list without comparing it with the first, so the two may be equal.
QString personName(Random& rng)
{
    const QString first = firstNames()[rng.below(int(firstNames().size()))];
    QString name = first + QLatin1Char(' ') + surnames()[rng.below(int(surnames().size()))];
    if (rng.percent(45))
        name += QLatin1Char(' ') + surnames()[rng.below(int(surnames().size()))];
    return name.left(50);
}

struct Product {
    QString code; // CDPRODUTO
    QString tree; // CDARVPROD: 8 digits, group (2) + subgroup (3) + item (3), shown as 99.999.999
    QString name;
    double price;
    bool byWeight;
};

struct Subgroup {
    int group;
    int subgroup;
    QStringList names;
    QStringList variants; // empty: one product per name
};

// Expands the tree into one product per name and variant. It has its own generator, so the prices
// stay as they are when the drawing of names or orders changes.
QVector<Product> products()
{
    const QVector<Subgroup> tree = {
        {1, 1, {"Pizza Margherita", "Pizza Calabresa", "Pizza Portuguesa", "Pizza Quatro Queijos",
                "Pizza Frango com Catupiry", "Pizza Napolitana", "Pizza de Atum", "Pizza Moda da Casa"},
         {"Broto", "Média", "Grande"}},
        {1, 2, {"Pizza de Chocolate com Morango", "Pizza de Banana com Canela", "Pizza Romeu e Julieta"}, {"Broto", "Grande"}},
        {2, 1, {"Refrigerante Guaraná 2L", "Refrigerante Cola 2L", "Guaraná Lata 350ml", "Cola Lata 350ml", "Soda Limonada 600ml"}, {}},
        {2, 2, {"Suco de Laranja 500ml", "Suco de Maracujá 500ml", "Suco de Açaí 500ml", "Água de Coco 1L", "Caldo de Cana 500ml"}, {}},
        {2, 3, {"Água Mineral sem Gás 500ml", "Água Mineral com Gás 500ml"}, {}},
        {3, 1, {"X-Burguer", "X-Salada", "X-Bacon", "X-Tudo", "Misto-Quente", "Bauru"}, {}},
        {3, 2, {"Coxinha de Frango", "Pão de Queijo (kg)", "Esfiha de Carne", "Pastel de Queijo", "Empada de Palmito", "Quibe"}, {}},
        {4, 1, {"Pudim de Leite", "Mousse de Maracujá", "Brigadeiro (cento)", "Açaí na Tigela 500ml", "Torta de Limão (fatia)", "Sorvete de Creme 1,5L"}, {}},
        {5, 1, {"Arroz Tipo 1 5kg", "Feijão Carioca 1kg", "Café Torrado e Moído 500g", "Açúcar Cristal 2kg", "Óleo de Soja 900ml",
                "Farinha de Mandioca 1kg", "Leite Integral 1L", "Queijo Minas Frescal (kg)", "Presunto Fatiado (kg)", "Pão Francês (kg)"},
         {}},
    };
    QVector<Product> result;
    Random rng(0x5EED0001);
    int code = 0;
    for (const Subgroup& sg : tree) {
        // The item number restarts in each subgroup while the product code runs on. The first
        // subgroup has 8 names in 3 sizes, so it takes codes 000001 to 000024, and the next one
        // starts at code 000025 with tree 01002001.
        int item = 0;
        for (const QString& name : sg.names) {
            // A list holding one null string makes the loop below run once for a name without
            // variants; an empty list would drop the product.
            const QStringList variants = sg.variants.isEmpty() ? QStringList{QString()} : sg.variants;
            int v = 0;
            for (const QString& variant : variants) {
                ++item;
                ++code;
                // Gives 2.50 to 62.49, drawn anew for each variant.
                const double base = 2.5 + rng.below(6000) / 100.0;
                Product p;
                p.code = QStringLiteral("%1").arg(code, 6, 10, QLatin1Char('0'));
                p.tree = QStringLiteral("%1%2%3").arg(sg.group, 2, 10, QLatin1Char('0')).arg(sg.subgroup, 3, 10, QLatin1Char('0')).arg(item, 3, 10, QLatin1Char('0'));
                p.name = variant.isEmpty() ? name : QStringLiteral("%1 %2").arg(name, variant);
                // Each step along the variants adds 45% of the base: a base of 10.00 gives 10.00,
                // 14.50 and 19.00 for v = 0, 1 and 2. Rounding keeps the price in whole cents.
                p.price = std::round((base * (1.0 + 0.45 * v)) * 100.0) / 100.0;
                // The mark in the name decides this, so a product sold by weight must carry "(kg)"
                // to get fractional quantities in the orders.
                p.byWeight = name.contains(QLatin1String("(kg)"));
                result.append(p);
                ++v;
            }
        }
    }
    return result;
}

struct ReceiptKind {
    const char* code;
    const char* name;
};

// generate refers to codes 001, 002 and 007 by their text, so these must stay in the table with
// their meaning. The others are only reached by a random index.
const ReceiptKind receiptKinds[] = {
    {"001", "Dinheiro"},        {"002", "Cartão de Crédito"},   {"003", "Cartão de Débito"}, {"004", "Pix"},
    {"005", "Vale-Refeição"},   {"006", "Cheque Pré-datado"},   {"007", "Conta do Cliente"},
};

// Uses one draw. The request for change in the first note must stay letter for letter the text
// that withChangeFor looks for, or the note would keep its fixed bill whatever the order's total.
QString noteText(Random& rng)
{
    static const QStringList notes = {
        "Entregar na portaria.\nTroco para R$ 50,00.",
        "Cliente pediu sem cebola.\r\nInterfone com defeito: ligar ao chegar.",
        "Apto 302 – bloco B; deixar com o porteiro João.",
        "Pagamento na entrega (cartão de débito).",
        "Não tocar a campainha: bebê dormindo.",
        "Pedido para festa de aniversário às 19h.\nLevar guardanapos extras.\nConfirmar endereço: Rua São João, 1.234 – fundos.",
        "Casa de esquina, portão azul. Cuidado com o cão!",
        "Trocar o refrigerante por suco, se não houver.",
        "Cliente \"VIP\": conferir o pedido duas vezes.",
        "Entregar até as 12h30; após esse horário, não haverá ninguém.",
        "Açaí sem granola.\n\nCobrar a taxa de entrega à parte.",
    };
    return notes[rng.below(int(notes.size()))];
}

/// A note that asks for change for a bill: the smallest usual bill above the total, or no such
/// request when the total is above them all.
QString withChangeFor(const QString& note, double total)
{
    static const QString asked = QStringLiteral("Troco para R$ 50,00.");
    if (!note.contains(asked))
        return note;
    // The bills must stay in rising order, as the first one strictly above the total wins: 37.20
    // asks change for 50, and exactly 50.00 asks for 100.
    for (const int bill : {10, 20, 50, 100, 200}) {
        if (bill > total)
            return QString(note).replace(asked, QStringLiteral("Troco para R$ %1,00.").arg(bill));
    }
    // The request is removed together with the line break before it first, so that no empty line
    // stays behind; the second call handles a request that starts the note.
    return QString(note).remove(QStringLiteral("\n") + asked).remove(asked);
}

// Exactly 2000 characters: whole copies are added until the text is long enough, then the last one
// is cut.
QString longNote()
{
    const QString piece = QStringLiteral("Observação longa, com acentuação (ç, ã, é, ô) e várias linhas.\n");
    QString text;
    while (text.size() < 2000)
        text += piece;
    return text.left(2000);
}

// A null that still has a type. The isNull tests on quantity, unit and extra in generate rely on
// such values to count them as zero in the total.
QVariant nullText() { return QVariant(QMetaType(QMetaType::QString)); }
QVariant nullDouble() { return QVariant(QMetaType(QMetaType::Double)); }

// Turns seconds counted from midnight of day 0 into stored text. With 90061 seconds the date is
// day 1 and the time 01:01:01. The count must not be negative, as division and remainder would
// then give a negative time of day.
struct Clock {
    QDate first; // day 0
    QString text(qint64 seconds, int ms) const
    {
        return storedDateTime(first.addDays(seconds / 86400), int(seconds % 86400), ms);
    }
};

// Turns a failed statement into an exception, which createDemo catches to roll back. The first 60
// characters of the SQL are enough to tell which statement it was.
void exec(QSqlQuery& q, const QString& sql)
{
    if (!q.exec(sql))
        throw std::runtime_error(QStringLiteral("%1 (em: %2)").arg(q.lastError().text(), sql.left(60)).toStdString());
}

// Must run inside the caller's transaction, since it throws halfway through when a write fails and
// leaves the undoing to the caller. The summary is complete only when it returns normally.
void generate(QSqlDatabase& db, Dialect dialect, const DemoOptions& options, DemoSummary& summary)
{
    const bool pg = dialect == Dialect::PostgreSQL;
    const int maxParameters = pg ? 6000 : 999;
    // Date-times are bound as the text that storedDateTime builds; on PostgreSQL the statement
    // casts it to the column's type.
    const QString ts = pg ? QStringLiteral("CAST(? AS TIMESTAMP)") : QStringLiteral("?");
    auto plain = [](int n) { return QStringList(n, QStringLiteral("?")); };

    // Fixed tables: branches, clients, consumers, operators, products, receipt kinds.
    const QVector<DemoCatalog::Branch> branches = DemoCatalog::branches();
    const QVector<DemoCatalog::Client> clients = DemoCatalog::clients();
    {
        BatchInsert filial(db, "FILIAL", {"CDFILIAL", "NMFILIAL"}, plain(2), maxParameters);
        for (const auto& b : branches)
            filial.add({b.code, b.name});
        // The flush is needed: BatchInsert has no destructor that writes the queue, so rows still
        // pending at the end of the block would be lost.
        filial.flush();
        BatchInsert cliente(db, "CLIENTE", {"CDCLIENTE", "NMRAZSOCCLIE"}, plain(2), maxParameters);
        for (const auto& c : clients)
            cliente.add({c.code, c.name});
        cliente.flush();
    }

    // Consumers and then operators take their names from this one generator, so changing how many
    // consumers are made renames the operators, but leaves products and orders alone.
    Random names(0x5EED0002);
    // Indexed like clients, so that an order can pick a consumer who belongs to its client.
    QVector<QStringList> consumersOf(clients.size()); // CDCONSUMIDOR per client
    {
        BatchInsert consumidor(db, "CONSUMIDOR", {"CDCLIENTE", "CDCONSUMIDOR", "NMCONSUMIDOR"}, plain(3), maxParameters);
        for (int c = 0; c < clients.size(); ++c) {
            // At least one consumer per client is required, because the orders draw an index below
            // this count.
            const int count = names.between(2, 6);
            for (int k = 1; k <= count; ++k) {
                // The numbering restarts at 0001 for each client, so a consumer is identified only
                // by client and consumer code together.
                const QString code = QStringLiteral("%1").arg(k, 4, 10, QLatin1Char('0'));
                consumersOf[c].append(code);
                consumidor.add({clients[c].code, code, personName(names)});
            }
        }
        consumidor.flush();
        summary.consumers = consumidor.count();
    }

    QStringList operators;
    {
        BatchInsert operador(db, "OPERADOR", {"CDOPERADOR", "NMOPERADOR"}, plain(2), maxParameters);
        for (int k = 1; k <= 12; ++k) {
            const QString code = QStringLiteral("%1").arg(k, 3, 10, QLatin1Char('0'));
            operators.append(code);
            // Cut shorter than the 50 characters that personName allows.
            operador.add({code, personName(names).left(40)});
        }
        operador.flush();
    }

    const QVector<Product> catalogue = products();
    {
        BatchInsert produto(db, "PRODUTO", {"CDPRODUTO", "CDARVPROD", "NMPRODUTO"}, plain(3), maxParameters);
        for (const Product& p : catalogue)
            produto.add({p.code, p.tree, p.name});
        produto.flush();
        BatchInsert tiporece(db, "TIPORECE", {"CDTIPORECE", "NMTIPORECE"}, plain(2), maxParameters);
        for (const ReceiptKind& k : receiptKinds)
            tiporece.add({QString::fromLatin1(k.code), QString::fromUtf8(k.name)});
        tiporece.flush();
    }

    // Orders, spread over the branches and over the 120 days up to the last day, each branch's
    // numbers rising with time.
    BatchInsert prevenda(db, "PREVENDA",
                         {"CDFILIAL", "NRSEQVENDAPV", "IDSITUVENDPV", "DTVENDAPV", "CDLOJA", "CDCLIENTE",
                          "CDCONSUMIDOR", "CDOPERADOR", "DSOBSVENDAPV", "IDDELIVERY"},
                         {"?", "?", "?", ts, "?", "?", "?", "?", "?", "?"}, maxParameters);
    BatchInsert itprevenda(db, "ITPREVENDA",
                           {"CDFILIAL", "NRSEQVENDAPV", "NRSEQITPREV", "CDPRODUTO", "QTPRODVENDPV", "VRUNITVENDPV", "VRUNITCLIEPV"},
                           plain(7), maxParameters);
    BatchInsert movcaixa(db, "MOVCAIXATMP",
                         {"CDFILIAL", "NRSEQUMOVI2", "NRSEQVENDAPV", "IDTIPOMOVIVE2", "DTHRINCMOV2", "CDTIPORECE", "VRMOVIVEND2"},
                         {"?", "?", "?", "?", ts, "?", "?"}, maxParameters);
    // Items and receipts refer to their order; write the orders first whenever any batch fills.
    auto flushAll = [&]() {
        prevenda.flush();
        itprevenda.flush();
        movcaixa.flush();
    };

    // Read once, so that the last day and the moment the demo was made cannot fall on different
    // sides of midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate lastDay = options.lastDay.isValid() ? options.lastDay : now.date();
    QDateTime madeAt = options.madeAt;
    // With a last day given, the demo counts as made at the end of that day, which keeps the
    // result independent of the clock. Without one, it is made now.
    if (!madeAt.isValid())
        madeAt = options.lastDay.isValid() ? QDateTime(lastDay, QTime(23, 59, 59)) : now;
    // Going back 119 days makes the last day number 119, which is 120 days with both ends
    // included.
    const Clock clock{lastDay.addDays(-119)};
    // Nothing happens after the demo was made: the second it was made, counted like the orders'.
    const qint64 made = clock.first.daysTo(madeAt.date()) * 86400 + madeAt.time().msecsSinceStartOfDay() / 1000;
    // The last order falls before 22:00 of the last day, and a second before the demo was made
    // (its milliseconds stay inside that second).
    const qint64 span = std::max<qint64>(1, std::min<qint64>(120LL * 86400 - 2 * 3600, made - 1));
    const int branchCount = int(branches.size());
    Random rng(0x5EED0003);
    // The last receipt number used in each branch; it runs on from order to order.
    std::vector<qint64> movementSeq(size_t(branchCount), 0);
    const int receiptKindCount = int(std::size(receiptKinds));

    // At least 1, because it is used as a divisor below and fewer than 100 orders would make it
    // zero.
    const int progressStep = std::max(1, options.orders / 100);
    int ordersMade = 0;
    for (int b = 0; b < branchCount; ++b) {
        // The first branches take the remainder: 10 orders over 3 branches become 4, 3 and 3.
        const int perBranch = options.orders / branchCount + (b < options.orders % branchCount ? 1 : 0);
        // Each order gets an equal stretch of the span. It stays a double so that the fractions
        // add up over many orders instead of being lost.
        const double slot = perBranch > 0 ? double(span) / perBranch : 0;
        qint64 previous = 0;
        for (int k = 0; k < perBranch; ++k) {
            const int seq = k + 1;
            const QString branch = branches[b].code;
            const QString number = QStringLiteral("%1").arg(seq, 10, 10, QLatin1Char('0'));

            // Time: rising with the number; some exactly at midnight, some equal to the
            // previous order's (so the number breaks the tie), some with milliseconds.
            qint64 at = qint64(k * slot) + qint64(rng.below(std::max(1, int(slot))));
            int ms = 0;
            // The first case that matches wins. Orders k = 7, 44 and 81 move back to midnight, k =
            // 11 and 64 repeat the time before them, and k = 3 and 32 get milliseconds.
            if (k % 37 == 7)
                at -= at % 86400;
            else if (k % 53 == 11 && k > 0)
                at = previous;
            else if (k % 29 == 3)
                ms = rng.between(1, 999);
            previous = at;

            QString situation;
            // The first four orders of each branch have fixed situations, so that even a small
            // demo shows them all.
            switch (seq) {
            case 1: situation = "P"; break;
            case 2: situation = "F"; break;
            case 3: situation = "C"; break;
            case 4: situation = "X"; break; // an unknown code: the screen paints it red
            default: {
                const int r = rng.below(1000);
                // Out of 1000: 200 are P, 560 F, 235 C and 5 X.
                situation = r < 200 ? "P" : r < 760 ? "F" : r < 995 ? "C" : "X";
            }
            }
            // Order 5 of each branch is surely a counter sale, and uses no draw since the test
            // stops at the sequence number.
            const bool delivery = !(seq == 5 || rng.percent(2)); // a few counter sales, never listed

            const int client = rng.below(int(clients.size()));
            const QVariant consumer = rng.percent(8) ? nullText() : QVariant(consumersOf[client][rng.below(int(consumersOf[client].size()))]);
            const QVariant op = rng.percent(3) ? nullText() : QVariant(operators[rng.below(int(operators.size()))]);
            QVariant note;
            // One note of the full 2000 characters, in the first branch only. Of the other orders
            // about 30% have a null note, 10% an empty one and 60% a text, so null and empty both
            // occur.
            if (seq == 6 && b == 0)
                note = longNote();
            else if (const int r = rng.below(100); r < 30)
                note = nullText();
            else if (r < 40)
                note = QString("");
            else
                note = noteText(rng);
            const QString store = QStringLiteral("%1").arg(rng.between(1, 3), 2, 10, QLatin1Char('0'));


            // Items; a few orders have none.
            const int itemCount = (k % 41 == 17) ? 0 : situation == "X" ? 1 : rng.between(1, 6);
            double total = 0;
            for (int i = 1; i <= itemCount; ++i) {
                const Product& p = catalogue[rng.below(int(catalogue.size()))];
                QVariant quantity;
                if (rng.percent(3))
                    quantity = nullDouble();
                else if (p.byWeight)
                    quantity = rng.between(250, 2500) / 1000.0;
                else
                    quantity = double(rng.between(1, 4));
                const QVariant unit = rng.percent(3) ? nullDouble() : QVariant(p.price);
                QVariant extra;
                // About 8% null, 67% zero and 25% between 0.50 and 5.00.
                if (const int r = rng.below(100); r < 8)
                    extra = nullDouble();
                else if (r < 75)
                    extra = 0.0;
                else
                    extra = rng.between(50, 500) / 100.0;
                // Nulls count as zero: 2 units at 10.00 with 0.50 extra add 21.00, and with a null
                // unit price just 1.00.
                total += (quantity.isNull() ? 0 : quantity.toDouble()) * ((unit.isNull() ? 0 : unit.toDouble()) + (extra.isNull() ? 0 : extra.toDouble()));
                itprevenda.add({branch, number, QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')), p.code, quantity, unit, extra});
            }
            total = std::round(total * 100) / 100;
            // The change the note asks for is for a bill above the order's total.
            if (note.typeId() == QMetaType::QString)
                note = withChangeFor(note.toString(), total);
            // Queued after its items, since the note depends on their total. Nothing may be
            // flushed between the first item and this line, or items would be written before their
            // order.
            prevenda.add({branch, number, situation, clock.text(at, ms), store, clients[client].code, consumer, op, note,
                          QString(delivery ? "S" : "N")});

            // Receipts: kinds E (in), S (out), C (cancelled), T (client account) and, rarely, an
            // unknown kind that the screen shows as its code.
            QStringList kinds;
            // The first three orders again show set combinations. Of the later ones, a P order has
            // one entry in 40% of cases and otherwise no receipts, and a C order has an entry and
            // its cancellation.
            switch (seq) {
            case 1: kinds = {"E", "S", "T"}; break;
            case 2: kinds = {"E", "X"}; break;
            case 3: kinds = {"E", "C"}; break;
            default:
                if (situation == "P") {
                    if (rng.percent(40))
                        kinds = {"E"};
                } else if (situation == "C") {
                    kinds = {"E", "C"};
                } else {
                    // Only F and X orders get here; each extra receipt is drawn on its own, so an
                    // order can have several of them.
                    kinds = {"E"};
                    if (rng.percent(15))
                        kinds.append("E"); // split payment
                    if (rng.percent(10))
                        kinds.append("S"); // change given back
                    if (rng.percent(8))
                        kinds.append("T");
                    if (rng.percent(1))
                        kinds.append("X");
                }
            }
            // What each receipt is, for the order it belongs to: the entries pay what is not put
            // on the client's account (a card for the order's value, or cash handed over with
            // its change given back as a Saída), a cancellation takes the entries back.
            const qsizetype entries = std::max<qsizetype>(1, kinds.count("E"));
            // A third goes on the client's account: for a total of 100.00 that is 33.33, leaving
            // 66.67 for the entries.
            const double onAccount = kinds.contains("T") ? std::round(total / 3 * 100) / 100 : 0;
            const double paid = total - onAccount;
            // The entries pay to the cent: the last one takes what the others' rounding left.
            const double share = std::round(paid / entries * 100) / 100;
            const double lastShare = std::round((paid - share * double(entries - 1)) * 100) / 100;
            qsizetype entriesMade = 0;
            const bool change = kinds.contains("S");
            // The next multiple of 10 above the share: 37.20 is paid with 40.00. An exact 40.00
            // becomes 50.00, so that there is change to give back; the margin of half a cent
            // absorbs floating-point error.
            double handedOver = std::ceil(share / 10) * 10;
            if (handedOver - share < 0.005)
                handedOver += 10;
            QString firstEntryKind;
            // The first receipt comes 5 to 90 minutes after the order.
            qint64 when = at + rng.between(5, 90) * 60;
            for (int r = 0; r < kinds.size(); ++r) {
                // The first receipt is not moved and uses no draw; about 70% of the later ones
                // come up to ten minutes after the one before.
                if (r > 0 && !rng.percent(30))
                    when += rng.between(1, 600); // otherwise the same instant: the sequence orders them
                int rms = rng.percent(15) ? rng.between(1, 999) : 0;
                if (when >= made) {
                    when = made; // paid as the demo was made, not after
                    rms = 0;
                }
                const QString number2 = QStringLiteral("%1").arg(++movementSeq[size_t(b)], 10, 10, QLatin1Char('0'));
                // Drawn for every receipt, even where the type sets the kind below, so the number
                // of draws does not depend on the type.
                const ReceiptKind& drawn = receiptKinds[rng.below(receiptKindCount)];
                const bool kindMissing = rng.percent(4);
                QString kind = QString::fromLatin1(drawn.code);
                double value = 0;
                const QString& type = kinds[r];
                if (type == "E") {
                    // Only the first entry of an order with change is the cash one. It brings
                    // handedOver and the S receipt takes back handedOver - share, so the two come
                    // to the share: 40.00 less 2.80 is 37.20.
                    const bool cash = change && firstEntryKind.isEmpty();
                    if (cash)
                        kind = QStringLiteral("001"); // the change comes back in cash
                    else if (kind == QLatin1String("007"))
                        kind = QStringLiteral("002"); // the client's account has its own type, T
                    ++entriesMade;
                    value = cash ? handedOver : entriesMade == entries ? lastShare : share;
                    if (firstEntryKind.isEmpty())
                        firstEntryKind = kind;
                } else if (type == "S") {
                    rng.between(100, 5000); // keeps the draws, and so the demo's other data, as they were
                    kind = QStringLiteral("001");
                    value = handedOver - share;
                } else if (type == "T") {
                    kind = QStringLiteral("007");
                    value = onAccount;
                } else if (type == "C") {
                    // In the lists above C comes right after an E, so the cancellation carries the
                    // kind of the entry it takes back.
                    kind = firstEntryKind.isEmpty() ? kind : firstEntryKind;
                    // Orders with a C have neither T nor S, so paid is the whole total and this
                    // cancels their single entry.
                    value = -paid;
                } else {
                    value = 1.0; // a movement of a type the screen does not know
                }
                // The null goes only into the row; firstEntryKind keeps the real kind for a later
                // cancellation.
                const QVariant kindCode = kindMissing ? nullText() : QVariant(kind);
                const QVariant v = rng.percent(2) ? nullDouble() : QVariant(std::round(value * 100) / 100);
                movcaixa.add({branch, number2, number, type, clock.text(when, rms), kindCode, v});
            }

            // Checked only once the order is whole, with its items and receipts queued. One full
            // queue writes all three, which keeps each order ahead of its details.
            if (prevenda.full() || itprevenda.full() || movcaixa.full())
                flushAll();
            // Reports about a hundred times. The last order is left out here because the call
            // after the loops reports the end.
            if (++ordersMade % progressStep == 0 && ordersMade < options.orders && options.progress)
                options.progress(ordersMade, options.orders);
        }
        // Writes the part-filled batches of each branch, so nothing is pending when the counts are
        // read.
        flushAll();
    }
    if (options.progress)
        options.progress(ordersMade, options.orders);
    summary.orders = prevenda.count();
    summary.items = itprevenda.count();
    summary.receipts = movcaixa.count();
}

} // namespace

// Builds "yyyy-MM-dd HH:mm:ss" with milliseconds only when they are not zero: 45296 seconds give
// 12:34:56, and with 7 ms 12:34:56.007. The zero padding makes the texts sort in order of time.
// secondsOfDay must lie within one day, as hours do not carry into the date.
QString storedDateTime(const QDate& date, int secondsOfDay, int ms)
{
    QString text = QStringLiteral("%1-%2-%3 %4:%5:%6")
                       .arg(date.year(), 4, 10, QLatin1Char('0'))
                       .arg(date.month(), 2, 10, QLatin1Char('0'))
                       .arg(date.day(), 2, 10, QLatin1Char('0'))
                       .arg(secondsOfDay / 3600, 2, 10, QLatin1Char('0'))
                       .arg(secondsOfDay / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(secondsOfDay % 60, 2, 10, QLatin1Char('0'));
    if (ms != 0)
        text += QStringLiteral(".%1").arg(ms, 3, 10, QLatin1Char('0'));
    return text;
}

// Returns an empty string on success and otherwise the error text. The schema and the rows share
// one transaction, and the summary is filled only after the commit, so on failure the caller's
// copy is untouched.
QString createDemo(QSqlDatabase& db, Dialect dialect, const DemoOptions& options, DemoSummary* summary)
{
    DemoSummary local;
    const QStringList statements = schemaStatements(dialect);
    if (statements.isEmpty())
        return QStringLiteral("o script do esquema não foi encontrado no programa");
    if (!db.transaction())
        return db.lastError().text();
    try {
        QSqlQuery q(db);
        for (const QString& sql : statements)
            exec(q, sql);
        generate(db, dialect, options, local);
        // A failed commit is thrown so that it takes the same way out as the other errors, through
        // the rollback.
        if (!db.commit())
            throw std::runtime_error(db.lastError().text().toStdString());
    } catch (const std::exception& e) {
        db.rollback();
        return QString::fromStdString(e.what());
    }
    // The rows are in; the planner's statistics only speed the queries, so a failure here
    // (a disk that filled up just now) leaves a whole, usable database.
    QSqlQuery(db).exec(QStringLiteral("ANALYZE"));
    if (summary)
        *summary = local;
    return {};
}

// Looks at the branches, the first table that generate fills. A failed query, for instance because
// the table does not exist yet, gives false just as an empty table does.
bool hasRows(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT 1 FROM FILIAL")) && q.next();
}

} // namespace ServerDb
