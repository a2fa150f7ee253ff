#pragma once
// The one formatter through which the app writes weights. Weights are stored in grams; the formatter
// takes kilograms and picks the unit itself: metric locales write g below 1 kg and kg from 1 kg (0 as
// "0 kg"), locales that measure in US units write oz below 1 lb and lb from 1 lb. The unit follows the
// current locale of plat::text::Environment, the digits and separators the language of the texts
// (interfaceLocale()) in the locale's region: "2,741.625 lb" under English texts, "2.741,625 lb" under
// German ones in the C locale, "2,38 kg" under English texts in de_DE; read at every call. Only for
// texts people read (screens, the watch's lines, a list as HTML), never for stored values. Thread-safe.
#include <memory>
#include <string>

// The units a weight can be written in, with the raw values the stored settings and peers know.
enum class MassFormatterUnit : int { gram = 11, kilogram = 14, ounce = 1537, pound = 1538 };

class MassFormatter {
public:
    // The shared instance, made on first use and kept for the life of the process.
    static MassFormatter& shared();

    MassFormatter();
    ~MassFormatter();
    MassFormatter(const MassFormatter&) = delete;
    MassFormatter& operator=(const MassFormatter&) = delete;

    // The weight with its unit, e.g. "1.5 kg", "250 g", "3.527 oz" (at most three fraction digits).
    std::string stringFromKilograms(double kilograms) const;
    // The unit text that stringFromKilograms writes for this weight ("kg", "g", "oz", "lb" in English);
    // the unit itself goes to `usedUnit` when given.
    std::string unitStringFromKilograms(double kilograms, MassFormatterUnit* usedUnit = nullptr) const;
    // Whether the current locale weighs small things in ounces: the unit it uses for 1 g is the ounce.
    bool weighsInOunces() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A stored weight in grams as the app shows it: the shared formatter's text of grams / 1000, except
// that exactly 0 reads "0 g" where the formatter would write a unit containing "kg".
std::string weightTextFromGrams(double grams);

// The locale whose digits and marks weights are written with (as above), as an ICU identifier: a typed
// weight is read by the same marks.
std::string weightNumberLocale();
