#pragma once

#include <QPixmap>

/// The report layouts a test can be printed in, as the editor shows them to the user.
enum class ExampleLayout { OneTestPerPage, MixedTestsPerPage, ShortResult, LongResult };

/// A small sketch of a printed report of that layout.
QPixmap examplePicture(ExampleLayout layout);
